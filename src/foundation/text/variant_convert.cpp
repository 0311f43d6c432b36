#include "foundation/text/variant_convert.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <limits>

#include "foundation/core/utf8.h"
#include "foundation/text/date_helpers.h"
#include "foundation/variant/sprintf.h"

namespace utils {

template <class T>
std::optional<T> RoundToInt(double d) {
  if (std::isnan(d)) return std::nullopt;
  const double r = std::round(d);
  // The float conversion of a value out of range is undefined behaviour: saturate first.
  if (r <= static_cast<double>(std::numeric_limits<T>::min())) return std::numeric_limits<T>::min();
  if (r >= static_cast<double>(std::numeric_limits<T>::max())) return std::numeric_limits<T>::max();
  return static_cast<T>(r);
}
template std::optional<int32_t> RoundToInt<int32_t>(double);
template std::optional<int64_t> RoundToInt<int64_t>(double);

namespace {

bool EqualFoldAscii(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (ToLowerRune(static_cast<unsigned char>(a[i])) != ToLowerRune(static_cast<unsigned char>(b[i]))) return false;
  }
  return true;
}

std::string_view TextOf(const Variant& v) {
  if (auto* s = v.Get<std::string>()) return *s;
  if (auto* b = v.Get<Bytes>()) return {reinterpret_cast<const char*>(b->data()), b->size()};
  return {};
}

// A signed integer of 8 to 64 bits or a float; the "number" kinds of the conversions.
std::optional<double> FloatOf(const Variant& v) {
  if (v.IsFloat()) return v.AsDouble();
  return std::nullopt;
}

}  // namespace

bool IsTruthWord(std::string_view s) {
  return s == "true" || s == "TRUE" || s == "1" || s == "YES" || s == "yes" || s == "是";
}

std::optional<double> ParseFloat64(std::string_view s) {
  size_t i = 0;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
  const std::string_view body = s.substr(i);
  if (EqualFoldAscii(body, "inf") || EqualFoldAscii(body, "infinity")) {
    return s[0] == '-' ? -std::numeric_limits<double>::infinity() : std::numeric_limits<double>::infinity();
  }
  if (EqualFoldAscii(body, "nan")) return std::numeric_limits<double>::quiet_NaN();
  // Validate the decimal syntax ourselves: strtod also takes blanks, hex and partial input.
  size_t digits = 0;
  for (; i < s.size() && s[i] >= '0' && s[i] <= '9'; ++i) ++digits;
  if (i < s.size() && s[i] == '.') {
    for (++i; i < s.size() && s[i] >= '0' && s[i] <= '9'; ++i) ++digits;
  }
  if (digits == 0) return std::nullopt;
  if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
    ++i;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
    size_t exp_digits = 0;
    for (; i < s.size() && s[i] >= '0' && s[i] <= '9'; ++i) ++exp_digits;
    if (exp_digits == 0) return std::nullopt;
  }
  if (i != s.size()) return std::nullopt;
  const std::string copy(s);
  errno = 0;
  const double d = std::strtod(copy.c_str(), nullptr);
  if (errno == ERANGE && std::isinf(d)) return std::nullopt;
  return d;
}

bool GetBoolValue(const Variant& v, bool def) {
  if (auto* b = v.Get<bool>()) return *b;
  if (v.IsSignedInt()) return v.AsInt64() == 1;
  if (auto f = FloatOf(v)) return std::round(*f) == 1.0;
  if (auto* s = v.Get<std::string>()) return s->empty() ? def : IsTruthWord(*s);
  return def;
}

int32_t GetInt32Value(const Variant& v, int32_t def) {
  if (v.IsSignedInt()) return static_cast<int32_t>(static_cast<uint32_t>(v.AsUInt64()));  // low 32 bits
  if (auto f = FloatOf(v)) return RoundToInt<int32_t>(*f).value_or(def);
  if (auto* s = v.Get<std::string>()) {
    if (auto d = ParseFloat64(*s)) return RoundToInt<int32_t>(*d).value_or(def);
  }
  return def;
}

int64_t GetInt64Value(const Variant& v, int64_t def) {
  if (v.IsSignedInt()) return v.AsInt64();
  if (auto f = FloatOf(v)) return RoundToInt<int64_t>(*f).value_or(def);
  if (auto* s = v.Get<std::string>()) {
    if (auto d = ParseFloat64(*s)) return RoundToInt<int64_t>(*d).value_or(def);
  }
  return def;
}

double GetFloat64Value(const Variant& v, double def) {
  if (v.IsSignedInt()) return static_cast<double>(v.AsInt64());
  if (auto f = FloatOf(v)) return *f;
  if (auto* s = v.Get<std::string>()) return ParseFloat64(*s).value_or(def);
  return def;
}

std::string GetStrValue(const Variant& v, std::string_view def) {
  if (v.IsSignedInt()) return Sprintf("%d", v.AsInt64());
  if (v.IsFloat()) return Sprintf("%f", v.AsDouble());
  if (v.kind() == Variant::Kind::String || v.kind() == Variant::Kind::Bytes) return std::string(TextOf(v));
  if (auto* t = v.Get<Time>()) return DateTimeString2(*t);
  return std::string(def);
}

Time GetDateTimeValue(const Variant& v, Time def) {
  if (v.IsSignedInt()) return Time::FromUnix(v.AsInt64(), 0, Zone::Local());
  if (auto f = FloatOf(v)) {
    if (std::isnan(*f)) return def;
    const double whole = std::trunc(*f);
    if (whole <= -9.2e18 || whole >= 9.2e18) return def;
    return Time::FromUnix(static_cast<int64_t>(whole), 0, Zone::Local());
  }
  if (v.kind() == Variant::Kind::String || v.kind() == Variant::Kind::Bytes) {
    return TryStrToTime(TextOf(v), def.zone().IsNone() ? Zone::UTC() : def.zone(), def);
  }
  if (auto* t = v.Get<Time>()) return *t;
  return def;
}

std::string GetObjectFieldNameByTag(const Variant& obj, std::string_view key,
                                    std::initializer_list<std::string_view> accepted) {
  const RecordRef* r = obj.Get<RecordRef>();
  if (r == nullptr || !r->ptr || r->type == nullptr) return "";
  for (const FieldInfo& f : r->type->fields) {
    const auto value = TagLookup(f.tag, key);
    if (!value || value->empty()) continue;
    for (std::string_view a : accepted) {
      if (*value == a) return std::string(f.name);
    }
  }
  return "";
}

Variant GetObjectVal(const Variant& obj, std::string_view field, const Variant& def) {
  const RecordRef* r = obj.Get<RecordRef>();
  if (r == nullptr || !r->ptr || r->type == nullptr) return def;
  for (const FieldInfo& f : r->type->fields) {
    if (f.name == field) return f.get(r->ptr.get());
  }
  return def;
}

Error SetObjectVal(const Variant& obj, std::string_view field, const Variant& value) {
  const RecordRef* r = obj.Get<RecordRef>();
  if (r == nullptr || !r->ptr || r->type == nullptr) return Error::New("obj必须为结构体指针");
  for (const FieldInfo& f : r->type->fields) {
    if (f.name != field) continue;
    if (!f.set(r->ptr.get(), value)) {
      return Error::New(Sprintf("obj字段[%s]类型不匹配:%s", field, value.TypeName()));
    }
    return Error();
  }
  return Error::New(Sprintf("obj找不对对应的字段[%s]", field));
}

VarList& VarList::RandVars(int count, const std::function<Variant(int)>& make) {
  VariantList fresh;
  fresh.reserve(count > 0 ? static_cast<size_t>(count) : 0);
  for (int i = 0; i < count; ++i) fresh.push_back(make(i));
  lst = std::move(fresh);
  return *this;
}

}  // namespace utils
