#include "db/column_value_check.h"

#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>
#include <algorithm>
#include <optional>
#include <string>

#include "db/decimal_text.h"
#include "foundation/text/secret_text.h"
#include "foundation/variant/sprintf.h"

namespace dbutils {
namespace {

// Integer, Decimal, Float: the column types of the header. Numeric: any other type SQLite gives
// NUMERIC affinity (DATETIME, BOOLEAN, MONEY, NUMBER, ...), which turns a text that reads as a
// number into that number and keeps every other text as it is.
enum class NumberKind { None, Integer, Decimal, Float, Numeric };

struct IntRange {
  bool is_unsigned = false;
  int bits = 64;
};

bool Has(std::string_view upper, std::string_view word) { return upper.find(word) != std::string_view::npos; }

// SQLite's affinity of a declared type, by its rules in their order: "INT" gives INTEGER;
// "CHAR", "CLOB" or "TEXT" gives TEXT; "BLOB" or no type gives BLOB (values kept as given);
// "REAL", "FLOA" or "DOUB" gives REAL; every other type NUMERIC.
NumberKind SqliteKindOf(std::string_view upper) {
  if (Has(upper, "INT")) return NumberKind::Integer;
  if (Has(upper, "CHAR") || Has(upper, "CLOB") || Has(upper, "TEXT")) return NumberKind::None;
  if (Has(upper, "BLOB") || upper.find_first_not_of(" \t\r\n") == std::string_view::npos) return NumberKind::None;
  if (Has(upper, "REAL") || Has(upper, "FLOA") || Has(upper, "DOUB")) return NumberKind::Float;
  if (Has(upper, "DEC") || Has(upper, "NUMERIC")) return NumberKind::Decimal;
  return NumberKind::Numeric;
}

NumberKind KindOf(std::string_view upper, SqlDialect dialect) {
  if (dialect == SqlDialect::SQLite) return SqliteKindOf(upper);
  if (Has(upper, "INT")) return NumberKind::Integer;
  if (Has(upper, "DEC") || Has(upper, "NUMERIC")) return NumberKind::Decimal;
  if (Has(upper, "FLOAT") || Has(upper, "DOUBLE") || Has(upper, "REAL")) return NumberKind::Float;
  return NumberKind::None;
}

// The digits a MySQL DECIMAL(p,s) column keeps: p-s before the point, s after (DECIMAL alone
// is DECIMAL(10,0), DECIMAL(p) is DECIMAL(p,0)).
struct DecimalDigits {
  int whole = 10;
  int fraction = 0;
};

DecimalDigits DigitsOf(std::string_view upper) {
  DecimalDigits d;
  const size_t open = upper.find('(');
  if (open == std::string_view::npos) return d;
  int p = 0;
  int s = 0;
  const char* first = upper.data() + open + 1;
  const char* last = upper.data() + upper.size();
  auto r = std::from_chars(first, last, p);
  if (r.ec != std::errc()) return d;
  if (r.ptr != last && *r.ptr == ',') {
    r = std::from_chars(r.ptr + 1, last, s);
    if (r.ec != std::errc()) s = 0;
  }
  d.fraction = s;
  d.whole = p - s;
  return d;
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
  if (const DecimalText* d = DecimalOf(v)) return IntegerTextFits(d->Text(), r);
  return false;
}

// The decimal text of a number value (a number text, a DecimalText, an integer, a float in its
// shortest form); nothing for any other value.
std::optional<std::string> NumberTextOf(const utils::Variant& v) {
  using K = utils::Variant::Kind;
  if (v.kind() == K::Bool) return std::string(*v.Get<bool>() ? "1" : "0");
  if (v.IsSignedInt()) return std::to_string(v.AsInt64());
  if (v.IsUnsignedInt()) return std::to_string(v.AsUInt64());
  if (v.kind() == K::Float32 || v.kind() == K::Float64) return ShortestFloatText(v);
  if (const DecimalText* d = DecimalOf(v)) return d->Text();
  if (const auto* s = v.Get<std::string>(); s != nullptr && IsDecimalText(*s)) return *s;
  return std::nullopt;
}

// A decimal number as its significant digits (no leading or trailing zeros; empty for zero)
// and the power of ten of the first: 0.d1d2... times 10^exponent, with its sign.
struct NormalNumber {
  bool negative = false;
  std::string digits;
  long exponent = 0;
  friend bool operator==(const NormalNumber&, const NormalNumber&) = default;
};

// s in decimal syntax (IsDecimalText).
NormalNumber Normal(std::string_view s) {
  NormalNumber n;
  n.negative = !s.empty() && s.front() == '-';
  long point = -1;
  for (size_t i = 0; i < s.size(); ++i) {
    const char c = s[i];
    if (c >= '0' && c <= '9') n.digits += c;
    else if (c == '.') point = static_cast<long>(n.digits.size());
    else if (c == 'e' || c == 'E') {
      std::string_view e = s.substr(i + 1);
      if (!e.empty() && e.front() == '+') e.remove_prefix(1);
      long exponent = 0;
      const auto r = std::from_chars(e.data(), e.data() + e.size(), exponent);
      if (r.ec == std::errc::result_out_of_range) exponent = e.front() == '-' ? -100000 : 100000;
      n.exponent = std::clamp(exponent, -100000L, 100000L);
      break;
    }
  }
  if (point < 0) point = static_cast<long>(n.digits.size());
  n.exponent += point;
  const size_t first = n.digits.find_first_not_of('0');
  if (first == std::string::npos) return NormalNumber{};  // zero, whatever its sign
  n.digits.erase(0, first);
  n.exponent -= static_cast<long>(first);
  n.digits.erase(n.digits.find_last_not_of('0') + 1);
  return n;
}

// The digits of a number in decimal syntax before and after its point, leading and trailing
// zeros left out, the exponent applied.
DecimalDigits DigitsOfNumber(std::string_view s) {
  const NormalNumber n = Normal(s);
  const long count = static_cast<long>(n.digits.size());
  return {static_cast<int>(std::max(0L, n.exponent)), static_cast<int>(std::max(0L, count - n.exponent))};
}

// The text as SQLite's NUMERIC and INTEGER affinities read it: blanks around it dropped, a
// sign, digits with at most one point, an exponent; the number part, or nothing when it is
// no such number (then the text is stored as it is). Hexadecimal texts stay texts.
std::optional<std::string_view> SqliteNumberPart(std::string_view s) {
  constexpr std::string_view kSpace = " \t\n\f\r\v";
  const size_t first = s.find_first_not_of(kSpace);
  if (first == std::string_view::npos) return std::nullopt;
  s = s.substr(first, s.find_last_not_of(kSpace) - first + 1);
  if (!IsDecimalText(s)) return std::nullopt;
  return s;
}

// Whether SQLite stores the number of a decimal text unchanged: an integer within 64 bits is
// kept exactly; any other number becomes the nearest double (or that double's integer), which
// keeps it only when the shortest text of that double (in scientific form: a fixed form would
// spell out every digit of a large double) is the same number. "1e400" would become
// Inf, "1e-400" 0, 9223372036854775808 and a 30-digit number a rounded double.
bool SqliteKeepsNumberText(std::string_view s) {
  std::string_view digits = s;
  if (!digits.empty() && (digits.front() == '+' || digits.front() == '-')) digits.remove_prefix(1);
  const bool integer = !digits.empty() && digits.find_first_not_of("0123456789") == std::string_view::npos;
  if (integer && IntegerTextFits(s, IntRange{})) return true;
  double d = 0;
  const auto r = std::from_chars(digits.data(), digits.data() + digits.size(), d);
  if (r.ec != std::errc() || r.ptr != digits.data() + digits.size() || !std::isfinite(d)) return false;
  char buf[64];
  const auto w = std::to_chars(buf, buf + sizeof buf, d, std::chars_format::scientific);
  NormalNumber stored = Normal(std::string_view(buf, static_cast<size_t>(w.ptr - buf)));
  NormalNumber given = Normal(digits);
  return stored == given;
}

// A value for a column of SQLite's NUMERIC affinity: integers, booleans and finite floats are
// kept as they are; a number kept as its text (DecimalText) or a text SQLite reads as a number
// must keep its number, and the text must be that number alone (" 12" would become 12); a text
// that is no number is stored as it is, except in a DECIMAL or NUMERIC column (number_only),
// which takes numbers only.
bool SqliteFitsNumeric(const utils::Variant& v, bool number_only) {
  using K = utils::Variant::Kind;
  if (v.kind() == K::Bool || v.IsSignedInt() || v.IsUnsignedInt()) {
    return !v.IsUnsignedInt() || v.AsUInt64() <= static_cast<uint64_t>(std::numeric_limits<int64_t>::max());
  }
  if (v.kind() == K::Float32 || v.kind() == K::Float64) return std::isfinite(v.AsDouble());
  std::string_view text;
  if (const DecimalText* d = DecimalOf(v)) text = d->Text();
  else if (const auto* s = v.Get<std::string>()) text = *s;
  else return !number_only;
  const std::optional<std::string_view> number = SqliteNumberPart(text);
  if (!number) return !number_only;
  return number->size() == text.size() && SqliteKeepsNumberText(*number);
}

// MariaDB rounds what has more fraction digits than the column keeps and cuts what has more
// whole digits.
bool FitsDecimal(const utils::Variant& v, std::string_view upper) {
  const std::optional<std::string> text = NumberTextOf(v);
  if (!text) return false;
  const DecimalDigits column = DigitsOf(upper);
  const DecimalDigits value = DigitsOfNumber(*text);
  return value.whole <= column.whole && value.fraction <= column.fraction;
}

// A binary float column takes the nearest float of any finite number.
bool FitsFloat(const utils::Variant& v) {
  const std::optional<std::string> text = NumberTextOf(v);
  if (!text) return false;
  double d = 0;
  const auto r = std::from_chars(text->data(), text->data() + text->size(), d);
  return r.ec == std::errc() && std::isfinite(d);
}

// The value as an error shows it: its first 64 bytes (whole characters) and "...", masked; the
// value of a column named like a secret is not shown at all.
std::string Shown(std::string_view column, const utils::Variant& v) {
  if (utils::IsSecretKey(column)) return std::string(utils::kSecretMask);
  const DecimalText* d = DecimalOf(v);
  return utils::MaskedExcerpt(d != nullptr ? d->Text() : v.String(), 64);
}

}  // namespace

utils::Variant ColumnTypedValue(std::string_view type, utils::Variant v) {
  using K = utils::Variant::Kind;
  const bool number = v.IsSignedInt() || v.IsUnsignedInt() || DecimalOf(v) != nullptr ||
                      ((v.kind() == K::Float32 || v.kind() == K::Float64) && std::isfinite(v.AsDouble()));
  if (!number) return v;
  std::string upper(type);
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  if (!Has(upper, "CHAR") && !Has(upper, "TEXT") && !Has(upper, "CLOB")) return v;
  return utils::Variant(*NumberTextOf(v));
}

utils::Error CheckColumnValue(std::string_view column, std::string_view type, const utils::Variant& v,
                              SqlDialect dialect) {
  if (v.IsNone()) return {};
  // NaN and infinities have no literal at all; CheckWritable refuses them with its own text.
  if ((v.kind() == utils::Variant::Kind::Float32 || v.kind() == utils::Variant::Kind::Float64) &&
      !std::isfinite(v.AsDouble()))
    return {};
  std::string upper(type);
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  const NumberKind kind = KindOf(upper, dialect);
  const bool sqlite = dialect == SqlDialect::SQLite;
  bool fits = true;
  switch (kind) {
    case NumberKind::None: break;
    case NumberKind::Integer: fits = FitsInteger(v, RangeOf(upper, dialect)); break;
    case NumberKind::Decimal: fits = sqlite ? SqliteFitsNumeric(v, true) : FitsDecimal(v, upper); break;
    case NumberKind::Numeric: fits = SqliteFitsNumeric(v, false); break;
    case NumberKind::Float: fits = FitsFloat(v); break;
  }
  if (fits) return {};
  return utils::Error::New(utils::Sprintf("字段[%s]的值[%s]不能原样写入%s类型的字段", column, Shown(column, v), type));
}

}  // namespace dbutils
