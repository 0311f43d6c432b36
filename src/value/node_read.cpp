// The readers and lookups of QjValue.
#include <bit>
#include <charconv>
#include <cmath>
#include <limits>

#include "foundation/text/date_helpers.h"
#include "value/json_writer.h"
#include "value/number_parse.h"
#include "value/ole_date.h"
#include "value/qj_value.h"

namespace qjsvalue {
namespace {

// Truncates toward zero; values beyond the 64-bit range saturate and NaN gives 0, where a plain
// conversion would be undefined.
int64_t TruncToInt64(double d) {
  if (std::isnan(d)) return 0;
  if (d >= 9223372036854775808.0) return std::numeric_limits<int64_t>::max();
  if (d < -9223372036854775808.0) return std::numeric_limits<int64_t>::min();
  return static_cast<int64_t>(d);
}

bool IsText(ValueType k) { return k == KindString || k == KindRawString; }
bool IsNumber(ValueType k) { return k >= KindInt && k <= KindDateTime; }

constexpr utils::Time kNoDate = utils::Time::FromUnix(std::numeric_limits<int64_t>::min() / 2, 0, utils::Zone());

// The three date forms of texts, read as UTC; kNoDate when none fits.
utils::Time ParseDateText(std::string_view text) {
  for (std::string_view layout : {"2006-01-02T15:04:05Z", "2006-01-02 15:04:05", "2006/01/02 15:04:05"}) {
    const utils::Time t = utils::StrToTimeDef(text, layout, utils::Zone::UTC(), kNoDate);
    if (!(t == kNoDate)) return t;
  }
  return kNoDate;
}

}  // namespace

// ---- the node's own readers ----

std::string QjValue::String() {
  std::string out;
  switch (kind_) {
    case KindObject:
    case KindArray: formatValue(this, EscapeUtf8, false, out, 0); break;
    case KindString:
    case KindRawString: {
      const std::string_view text = PlainText(out);
      if (text.data() != out.data()) out.assign(text);
      break;
    }
    case KindInt: {
      char buf[24];
      const auto r = std::to_chars(buf, buf + sizeof buf, Int64V());
      out.assign(buf, r.ptr);
      break;
    }
    case KindFloat: AppendDouble(out, FloatV()); break;
    case KindDouble:
      if (const std::string_view text = NumberText(); !text.empty()) out.assign(text);
      else AppendDouble(out, DoubleV());
      break;
    case KindDateTime: AppendLocalDateText(out, DoubleV()); break;
    case KindBinary: AppendBinaryText(*this, out); break;
    case KindNull: out = "null"; break;
    case KindTrue: out = "true"; break;
    case KindFalse: out = "false"; break;
    default: break;  // ext, NaN, Inf
  }
  return out;
}

int64_t QjValue::Int() {
  switch (kind_) {
    case KindString:
    case KindRawString: {
      auto [v, err] = QjCommonLib::ParseInt64(fstrvalue());
      return err ? 0 : v;
    }
    case KindInt: return Int64V();
    case KindFloat: return TruncToInt64(FloatV());
    case KindDouble:
    case KindDateTime: return TruncToInt64(DoubleV());
    case KindTrue: return 1;
    default: return 0;
  }
}

double QjValue::Double() {
  switch (kind_) {
    case KindString:
    case KindRawString: return QjCommonLib::StrToFloatDef(fstrvalue(), 0);
    case KindInt: return static_cast<double>(Int64V());
    case KindFloat: return FloatV();
    case KindDouble:
    case KindDateTime: return DoubleV();
    case KindTrue: return 1;
    default: return 0;
  }
}

float QjValue::Float() {
  if (kind_ == KindFloat) return FloatV();
  return static_cast<float>(Double());
}

bool QjValue::Bool() {
  if (IsText(kind_)) {
    const std::string_view s = fstrvalue();
    return s.size() == 4 && (s[0] | 0x20) == 't' && (s[1] | 0x20) == 'r' && (s[2] | 0x20) == 'u' &&
           (s[3] | 0x20) == 'e';
  }
  // The scalar as one signed integer: for floats, true for every value with a clear sign bit but
  // +0. A 32-bit float is read from its own four bytes only; the other four are left over from
  // the node's earlier use.
  if (kind_ == KindFloat) return std::bit_cast<int32_t>(FloatV()) > 0;
  if (IsNumber(kind_)) return Int64V() > 0;
  return kind_ == KindTrue;
}

double QjValue::DateTime() {
  if (IsText(kind_)) {
    const utils::Time t = ParseDateText(fstrvalue());
    return t == kNoDate ? -1 : QjCommonLib::Time2DelphiTime(t);
  }
  if (IsNumber(kind_)) return Double();
  return -1;
}

utils::Time QjValue::GoTime() {
  if (IsText(kind_)) {
    const utils::Time t = ParseDateText(fstrvalue());
    return t == kNoDate ? utils::ZeroTime : t;
  }
  if (IsNumber(kind_)) return QjCommonLib::ToTime(Double());
  return utils::ZeroTime;
}

// ---- lookup ----

QjValue* QjValue::ValueByName(std::string_view name) {
  if (kind_ == KindObject) return fobject().ValueByName(name);
  if (kind_ != KindArray) return nullptr;
  int64_t index = 0;
  if (!QjCommonLib::TryParseInt64(name, index) || index < 0 || static_cast<uint64_t>(index) >= size_) return nullptr;
  return Elements()[static_cast<size_t>(index)];
}

QjValue* QjValue::ValueByPath(NamePath names) {
  QjValue* n = this;
  for (std::string_view name : names) {
    n = n->ValueByName(name);
    if (n == nullptr) return nullptr;
  }
  return n;
}

QjValue* QjValue::ValueByIndex(int index) {
  if (index < 0 || static_cast<size_t>(index) >= Count()) return nullptr;
  if (kind_ == KindObject) return Members()[static_cast<size_t>(index)].V;
  return Elements()[static_cast<size_t>(index)];
}

std::string_view QjValue::KeyNameByIndex(int index) const {
  const std::span<strkv> members = Members();
  if (index < 0 || static_cast<size_t>(index) >= members.size()) return {};
  return members[static_cast<size_t>(index)].K;
}

std::pair<std::string, QjValue*> QjValue::Items(int index) {
  if (index < 0 || static_cast<size_t>(index) >= Count()) return {};
  if (kind_ == KindObject) {
    std::string scratch;
    const std::string_view key = fobject().PlainKey(static_cast<size_t>(index), scratch);
    return {std::string(key), Members()[static_cast<size_t>(index)].V};
  }
  return {{}, Elements()[static_cast<size_t>(index)]};
}

void QjValue::Visit(const std::function<bool(std::string_view key, QjValue* node)>& fn) {
  // By position and with the count read again, so a callback that edits the list cannot make
  // the walk read freed storage.
  for (size_t i = 0; i < Count(); ++i) {
    const bool go_on = kind_ == KindObject ? fn(Members()[i].K, Members()[i].V) : fn({}, Elements()[i]);
    if (!go_on) return;
  }
}

// ---- typed readers ----

namespace {

template <class T, class Read>
T ReadAt(QjValue* n, T def, Read read) {
  return n == nullptr ? def : read(*n);
}

}  // namespace

std::string QjValue::StringByPath(std::string_view def, NamePath names) {
  QjValue* n = ValueByPath(names);
  return n == nullptr ? std::string(def) : n->String();
}
std::string QjValue::StringByName(std::string_view name, std::string_view def) {
  return StringByPath(def, NamePath(&name, 1));
}
std::string QjValue::StringByIndex(int index, std::string_view def) {
  QjValue* n = ValueByIndex(index);
  return n == nullptr ? std::string(def) : n->String();
}

int64_t QjValue::IntByPath(int64_t def, NamePath names) {
  return ReadAt(ValueByPath(names), def, [](QjValue& n) { return n.Int(); });
}
int32_t QjValue::IntByName(std::string_view name, int32_t def) {
  return static_cast<int32_t>(IntByPath(def, NamePath(&name, 1)));
}
int64_t QjValue::AsInt64(std::string_view name, int64_t def) { return IntByPath(def, NamePath(&name, 1)); }
int32_t QjValue::IntByIndex(int index, int32_t def) {
  return ReadAt(ValueByIndex(index), def, [](QjValue& n) { return static_cast<int32_t>(n.Int()); });
}

bool QjValue::BoolByPath(bool def, NamePath names) {
  return ReadAt(ValueByPath(names), def, [](QjValue& n) { return n.Bool(); });
}
bool QjValue::BoolByName(std::string_view name, bool def) { return BoolByPath(def, NamePath(&name, 1)); }
bool QjValue::BoolByIndex(int index, bool def) {
  return ReadAt(ValueByIndex(index), def, [](QjValue& n) { return n.Bool(); });
}

float QjValue::FloatByPath(float def, NamePath names) {
  return ReadAt(ValueByPath(names), def, [](QjValue& n) { return n.Float(); });
}
float QjValue::FloatByName(std::string_view name, float def) { return FloatByPath(def, NamePath(&name, 1)); }
float QjValue::FloatByIndex(int index, float def) {
  return ReadAt(ValueByIndex(index), def, [](QjValue& n) { return n.Float(); });
}

double QjValue::DoubleByPath(double def, NamePath names) {
  return ReadAt(ValueByPath(names), def, [](QjValue& n) { return n.Double(); });
}
double QjValue::DoubleByName(std::string_view name, double def) { return DoubleByPath(def, NamePath(&name, 1)); }
double QjValue::DoubleByIndex(int index, double def) {
  return ReadAt(ValueByIndex(index), def, [](QjValue& n) { return n.Double(); });
}

double QjValue::DateTimeByPath(double def, NamePath names) {
  return ReadAt(ValueByPath(names), def, [](QjValue& n) { return n.DateTime(); });
}
double QjValue::AsDateTime(std::string_view name, double def) { return DateTimeByPath(def, NamePath(&name, 1)); }

utils::Time QjValue::GoTimeByPath(utils::Time def, NamePath names) {
  return ReadAt(ValueByPath(names), def, [](QjValue& n) { return n.GoTime(); });
}

utils::Time QjValue::TimeByName(std::string_view name, utils::Time def) {
  return QjCommonLib::ToTime(AsDateTime(name, QjCommonLib::Time2DelphiTime(def)));
}

}  // namespace qjsvalue
