#include "db/column_value_check.h"

#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>

#include "foundation/sprintf.h"

namespace dbutils {
namespace {

enum class NumberKind { None, Integer, Decimal };

struct IntRange {
  bool is_unsigned = false;
  int bits = 64;
};

bool Has(std::string_view upper, std::string_view word) { return upper.find(word) != std::string_view::npos; }

NumberKind KindOf(std::string_view upper) {
  if (Has(upper, "INT")) return NumberKind::Integer;
  if (Has(upper, "DEC") || Has(upper, "NUMERIC") || Has(upper, "FLOAT") || Has(upper, "DOUBLE") || Has(upper, "REAL"))
    return NumberKind::Decimal;
  return NumberKind::None;
}

IntRange RangeOf(std::string_view upper, SqlDialect dialect) {
  if (dialect == SqlDialect::SQLite) return {};
  IntRange r;
  r.is_unsigned = Has(upper, "UNSIGNED");
  if (Has(upper, "TINYINT")) r.bits = 8;
  else if (Has(upper, "SMALLINT")) r.bits = 16;
  else if (Has(upper, "MEDIUMINT")) r.bits = 24;
  else if (Has(upper, "BIGINT")) r.bits = 64;
  else r.bits = 32;
  return r;
}

bool SignedFits(int64_t n, const IntRange& r) {
  if (r.is_unsigned) return n >= 0 && (r.bits == 64 || n < (int64_t{1} << r.bits));
  if (r.bits == 64) return true;
  const int64_t limit = int64_t{1} << (r.bits - 1);
  return n >= -limit && n < limit;
}

bool UnsignedFits(uint64_t n, const IntRange& r) {
  if (n <= static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) return SignedFits(static_cast<int64_t>(n), r);
  return r.is_unsigned && r.bits == 64;
}

bool IntegerTextFits(std::string_view s, const IntRange& r) {
  if (!s.empty() && s.front() == '+') s.remove_prefix(1);
  if (s.empty()) return false;
  if (s.front() == '-') {
    int64_t n = 0;
    const auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), n);
    return ec == std::errc() && p == s.data() + s.size() && SignedFits(n, r);
  }
  uint64_t n = 0;
  const auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), n);
  return ec == std::errc() && p == s.data() + s.size() && UnsignedFits(n, r);
}

bool IsDecimalText(std::string_view s) {
  size_t i = 0;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
  size_t digits = 0;
  while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i, ++digits;
  if (i < s.size() && s[i] == '.') {
    ++i;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i, ++digits;
  }
  if (digits == 0) return false;
  if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
    ++i;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
    const size_t exp_start = i;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i;
    if (i == exp_start) return false;
  }
  return i == s.size();
}

bool FitsInteger(const utils::Variant& v, const IntRange& r) {
  using K = utils::Variant::Kind;
  if (v.kind() == K::Bool) return true;
  if (v.IsSignedInt()) return SignedFits(v.AsInt64(), r);
  if (v.IsUnsignedInt()) return UnsignedFits(v.AsUInt64(), r);
  if (v.kind() == K::Float32 || v.kind() == K::Float64) {
    const double d = v.AsDouble();
    // Integral doubles of 2^63 and beyond are not written as exact integers.
    if (!std::isfinite(d) || std::trunc(d) != d || std::fabs(d) >= 9223372036854775808.0) return false;
    return SignedFits(static_cast<int64_t>(d), r);
  }
  if (const auto* s = v.Get<std::string>()) return IntegerTextFits(*s, r);
  return false;
}

bool FitsDecimal(const utils::Variant& v) {
  using K = utils::Variant::Kind;
  if (v.kind() == K::Bool || v.IsSignedInt() || v.IsUnsignedInt()) return true;
  if (v.kind() == K::Float32 || v.kind() == K::Float64) return std::isfinite(v.AsDouble());
  if (const auto* s = v.Get<std::string>()) return IsDecimalText(*s);
  return false;
}

std::string Shown(const utils::Variant& v) {
  std::string text = v.String();
  constexpr size_t kShown = 64;
  if (text.size() > kShown) {
    size_t cut = kShown;
    while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;  // whole characters only
    text = text.substr(0, cut) + "...";
  }
  return text;
}

}  // namespace

utils::Error CheckColumnValue(std::string_view column, std::string_view type, const utils::Variant& v,
                              SqlDialect dialect) {
  if (v.IsNone()) return {};
  // NaN and infinities have no literal at all; CheckWritable refuses them with its own text.
  if ((v.kind() == utils::Variant::Kind::Float32 || v.kind() == utils::Variant::Kind::Float64) &&
      !std::isfinite(v.AsDouble()))
    return {};
  std::string upper(type);
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  const NumberKind kind = KindOf(upper);
  if (kind == NumberKind::None) return {};
  const bool fits = kind == NumberKind::Integer ? FitsInteger(v, RangeOf(upper, dialect)) : FitsDecimal(v);
  if (fits) return {};
  return utils::Error::New(utils::Sprintf("字段[%s]的值[%s]不能原样写入%s类型的字段", column, Shown(v), type));
}

}  // namespace dbutils
