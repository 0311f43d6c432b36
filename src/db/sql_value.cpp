#include "db/sql_value.h"

#include <charconv>
#include <cstdio>

#include "foundation/log/logger.h"
#include "foundation/text/date_helpers.h"
#include "foundation/text/variant_convert.h"
#include "foundation/variant/sprintf.h"

namespace dbutils {
namespace {

constexpr bool kFalse = false;
constexpr bool kTrue = true;

void ReportUnknown(const utils::Variant& v) { std::fprintf(stderr, "UNKONW:%s", v.TypeName().c_str()); }

std::string BytesText(const utils::Bytes& b) { return std::string(b.begin(), b.end()); }

// Base-10 64-bit integer of the whole text, an optional sign first; the parse error in the
// wording the log lines have.
bool ParseInt64(std::string_view s, int64_t& out, std::string& err) {
  std::string_view digits = s;
  if (!digits.empty() && digits[0] == '+') digits.remove_prefix(1);
  const char* end = digits.data() + digits.size();
  const auto [p, ec] = std::from_chars(digits.data(), end, out);
  const bool doubleSign = digits.size() < s.size() && !digits.empty() && digits[0] == '-';
  if (ec == std::errc() && p == end && !doubleSign) return true;
  err = utils::Sprintf("strconv.ParseInt: parsing %q: %s", s,
                       ec == std::errc::result_out_of_range ? "value out of range" : "invalid syntax");
  return false;
}

}  // namespace

const bool* BitValue(const utils::Variant& v) {
  const auto* b = v.Get<utils::Bytes>();
  if (!b || b->size() != 1 || (*b)[0] > 1) return nullptr;
  return (*b)[0] == 1 ? &kTrue : &kFalse;
}

utils::Variant SqlValue::AsVar(const utils::Variant& def) const {
  if (value_.IsNone()) return def;
  if (const bool* bit = BitValue(value_)) return *bit;
  if (const auto* b = value_.Get<utils::Bytes>()) return BytesText(*b);
  return value_;
}

std::string SqlValue::AsString(std::string_view def) const {
  if (value_.IsNone()) return std::string(def);
  if (const bool* bit = BitValue(value_)) return *bit ? "true" : "false";
  if (const auto* b = value_.Get<utils::Bytes>()) return BytesText(*b);
  return value_.String();
}

utils::Bytes SqlValue::AsBytes() const {
  if (const auto* b = value_.Get<utils::Bytes>()) return *b;
  const std::string s = utils::GetStrValue(value_, "");
  return utils::Bytes(s.begin(), s.end());
}

utils::Time SqlValue::AsDateTime(utils::Time def) const {
  if (const auto* t = value_.Get<utils::Time>()) return *t;
  if (const auto* s = value_.Get<std::string>()) return utils::TryStrToTime(*s, utils::Zone::Local(), def);
  return def;
}

int64_t SqlValue::AsInt64(int64_t def) const {
  if (value_.IsNone()) return def;
  if (value_.IsSignedInt()) return value_.AsInt64();
  const auto* s = value_.Get<std::string>();
  const auto* b = value_.Get<utils::Bytes>();
  if (s || b) {
    int64_t out = 0;
    std::string err;
    if (ParseInt64(s ? *s : BytesText(*b), out, err)) return out;
    utils::AppLog()->Err(err);
    return def;
  }
  if (const auto* t = value_.Get<utils::Time>()) return t->Unix() * 1000000000 + t->Nanosecond();
  ReportUnknown(value_);
  return def;
}

double SqlValue::AsFloat64(double def) const {
  if (value_.IsNone()) return def;
  if (value_.IsSignedInt()) return static_cast<double>(value_.AsInt64());
  if (value_.IsFloat()) return value_.AsDouble();
  if (const auto* s = value_.Get<std::string>()) {
    if (const auto f = utils::ParseFloat64(*s)) return *f;
    utils::AppLog()->Err(utils::Sprintf("strconv.ParseFloat: parsing %q: invalid syntax", *s));
    return def;
  }
  if (const auto* b = value_.Get<utils::Bytes>()) return utils::ParseFloat64(BytesText(*b)).value_or(def);
  ReportUnknown(value_);
  return def;
}

bool SqlValue::AsBool(bool def) const {
  if (value_.IsNone()) return def;
  if (value_.IsSignedInt()) return value_.AsInt64() != 0 && value_.AsInt64() != -1;
  if (value_.IsUnsignedInt()) return value_.AsUInt64() != 0;
  if (const bool* bit = BitValue(value_)) return *bit;
  const auto* s = value_.Get<std::string>();
  const auto* b = value_.Get<utils::Bytes>();
  if (s || b) {
    const std::string text = s ? *s : BytesText(*b);
    return text.empty() ? def : utils::IsTruthWord(text);
  }
  if (const auto* t = value_.Get<utils::Time>()) return t->IsZero();
  ReportUnknown(value_);
  return def;
}

}  // namespace dbutils
