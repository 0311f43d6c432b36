#include "value/number_parse.h"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstring>
#include <cstdlib>
#include <limits>
#include <string>

#include "foundation/variant/sprintf.h"
#include "value/number_parse_json.h"

namespace QjCommonLib {
namespace {

using internal::IsDigit;
using internal::k10Pow15;
using internal::kFastPositions;  // positions read before a number goes to the strict parser
using internal::kPow10;

constexpr int kMaxFastExponent = 300;

enum class Fail : uint8_t { None, Empty, Syntax, Tail, Fraction, Mantissa, Exponent, ExponentStrict, Strict };
enum class StrictFail : uint8_t { None, Syntax, Range };

struct Scan {
  Fail fail = Fail::None;
  StrictFail strict = StrictFail::None;
  size_t tail = 0;  // where the unparsed tail starts
};

bool EqualFold3(std::string_view s, const char* word) {
  if (s.size() != 3) return false;
  for (size_t i = 0; i < 3; ++i)
    if ((s[i] | 0x20) != word[i]) return false;
  return true;
}

// Range-tested signed decimal integer with an optional sign.
StrictFail StrictInt(std::string_view s, int64_t& v) {
  if (!s.empty() && s[0] == '+') {
    s.remove_prefix(1);
    if (!s.empty() && s[0] == '-') return StrictFail::Syntax;
  }
  const auto r = std::from_chars(s.data(), s.data() + s.size(), v);
  if (r.ptr != s.data() + s.size() || s.empty()) return StrictFail::Syntax;
  if (r.ec == std::errc::result_out_of_range) return StrictFail::Range;
  return r.ec == std::errc() ? StrictFail::None : StrictFail::Syntax;
}

// Correctly rounding double parser with an optional sign; out of range gives an infinity (or
// zero for an underflow) without failing.
StrictFail StrictFloat(std::string_view s, double& v) {
  std::string_view body = s;
  if (!body.empty() && body[0] == '+') {
    body.remove_prefix(1);
    if (!body.empty() && body[0] == '-') return StrictFail::Syntax;
  }
  const auto r = std::from_chars(body.data(), body.data() + body.size(), v);
  if (r.ptr != body.data() + body.size() || body.empty()) return StrictFail::Syntax;
  if (r.ec == std::errc::result_out_of_range) {
    const std::string copy(body);
    v = std::strtod(copy.c_str(), nullptr);  // +-HUGE_VAL or the underflowed value
    return StrictFail::None;
  }
  return r.ec == std::errc() ? StrictFail::None : StrictFail::Syntax;
}

// Empty for an empty text and Syntax for a lone minus; None when digits may follow.
Fail LeadingSign(std::string_view s) {
  if (s.empty()) return Fail::Empty;
  if (s == "-") return Fail::Syntax;
  return Fail::None;
}

Scan ScanInt(std::string_view s, int64_t& out) {
  Scan sc;
  sc.fail = LeadingSign(s);
  if (sc.fail != Fail::None) return sc;
  const bool minus = s[0] == '-';
  size_t i = minus ? 1 : 0;
  const size_t first = i;
  uint64_t d = 0;
  while (i < s.size() && IsDigit(s[i])) {
    d = d * 10 + static_cast<uint64_t>(s[i] - '0');
    ++i;
    if (i > kFastPositions) {
      sc.strict = StrictInt(s, out);
      if (sc.strict != StrictFail::None) sc.fail = Fail::Strict;
      return sc;
    }
  }
  if (i == first) {
    sc.fail = Fail::Syntax;
    return sc;
  }
  if (i < s.size()) {
    sc.fail = Fail::Tail;
    sc.tail = i;
    return sc;
  }
  out = minus ? -static_cast<int64_t>(d) : static_cast<int64_t>(d);
  return sc;
}

// Hands the whole text to the strict parser, as the fast path does for long numbers.
Scan HandOver(std::string_view s, double& out, Fail on_fail) {
  Scan sc;
  sc.strict = StrictFloat(s, out);
  if (sc.strict != StrictFail::None) sc.fail = on_fail;
  return sc;
}

double Compose(uint64_t w, int64_t q, bool minus) {
  const double v = internal::DecimalValue(w, q);
  return minus ? -v : v;
}

constexpr uint64_t k10Pow17 = 100000000000000000;

// Whether the shortest text that reads back as d (to_chars' scientific form) is w times 10^q.
bool ShortestTextIs(uint64_t w, int64_t q, double d) {
  char text[40];
  const char* end = std::to_chars(text, text + sizeof text, d, std::chars_format::scientific).ptr;
  uint64_t digits = 0;
  int64_t point = 0;  // digits after the point
  bool after_point = false;
  const char* c = text;
  for (; c != end && *c != 'e'; ++c) {
    if (*c == '.') {
      after_point = true;
    } else if (IsDigit(*c)) {
      digits = digits * 10 + static_cast<uint64_t>(*c - '0');
      if (after_point) ++point;
    }
  }
  int64_t exponent = 0;
  if (c != end) std::from_chars(c + 1 + (c[1] == '+' ? 1 : 0), end, exponent);
  return digits == w && exponent - point == q;
}

enum class Decision : uint8_t { kNo, kYes, kUndecided };

// ShortestIsDigits where 10^-q is an exact double (q from -22 to 0), without a division: d times
// 10^-q is exactly the rounded product plus its error (a fused multiply-add), and the offset of an
// integer from it, in units of 10^q, tells whether that integer reads back as d (within half of
// d's gap to its neighbour on that side, the gap below being the smaller one at a power of two)
// and whether w is the nearest number of its digits (within half a unit). An offset within a hair
// of such a bound (a tie, which the even mantissa decides) is left undecided.
Decision ShortestByOffsets(uint64_t w, int64_t q, double d) {
  constexpr double kHair = 1e-6;
  const double scale = kPow10[-q];
  const double product = d * scale;
  if (!(product < 9e18)) return Decision::kUndecided;
  const double error = std::fma(d, scale, -product);
  const double whole = std::floor(product);
  const auto offset = [&](uint64_t c) {
    return static_cast<double>(static_cast<int64_t>(c) - static_cast<int64_t>(whole)) - (product - whole) - error;
  };
  const uint64_t bits = std::bit_cast<uint64_t>(d);
  const double half_above = (std::bit_cast<double>(bits + 1) - d) * scale / 2;
  const double half_below = (d - std::bit_cast<double>(bits - 1)) * scale / 2;
  const uint64_t shorter = w / 10 * 10;  // the numbers of one digit less either side of w
  for (const uint64_t c : {shorter, shorter + 10}) {
    const double o = offset(c);
    const double half = o < 0 ? half_below : half_above;
    if (std::fabs(std::fabs(o) - half) < kHair) return Decision::kUndecided;
    if (std::fabs(o) < half) return Decision::kNo;
  }
  const double o = std::fabs(offset(w));
  if (std::fabs(o - 0.5) < kHair) return Decision::kUndecided;
  return o < 0.5 ? Decision::kYes : Decision::kNo;
}

// Whether d (positive and normal), read from w times 10^q with w of 16 or 17 significant digits
// and no trailing zero, has w times 10^q as its shortest text. Such a text is the number of fewest
// digits among those that read back as d, the nearest to d among them. The numbers that read back
// as d form an interval around w times 10^q, so a shorter one exists exactly when one of the two
// numbers of one digit less on either side of it reads back as d, and another number of as many
// digits exactly when one of the two next to it does (then the nearest decides).
bool ShortestIsDigits(uint64_t w, int64_t q, double d) {
  if (q <= 0 && q >= -22) {
    const Decision decision = ShortestByOffsets(w, q, d);
    if (decision != Decision::kUndecided) return decision == Decision::kYes;
  } else {
    const auto reads_back = [d](uint64_t m, int64_t e) { return internal::DecimalValue(m, e) == d; };
    if (reads_back(w / 10, q + 1) || reads_back(w / 10 + 1, q + 1)) return false;
    if (!reads_back(w - 1, q) && !reads_back(w + 1, q)) return true;
  }
  return ShortestTextIs(w, q, d);
}

// DoubleKeepsNumber for a token whose number is w times 10^q (trailing zeros allowed).
bool DoubleKeepsDigits(uint64_t w, int64_t q, double d) {
  d = std::fabs(d);
  if (w == 0) return d == 0;
  if (!std::isnormal(d)) return false;
  if (w < k10Pow15) return true;
  while (w % 10 == 0) {
    w /= 10;
    ++q;
  }
  if (w < k10Pow15) return true;
  if (w >= k10Pow17) return false;  // no double's shortest text has more than 17 digits
  return ShortestIsDigits(w, q, d);
}

Scan ScanFloat(std::string_view s, double& out) {
  Scan sc;
  sc.fail = LeadingSign(s);
  if (sc.fail != Fail::None) return sc;
  const bool minus = s[0] == '-';
  size_t i = minus ? 1 : 0;
  if (!IsDigit(s[i])) {
    size_t j = i;
    if (s[j] == '+') ++j;
    const std::string_view rest = s.substr(j);
    if (EqualFold3(rest, "inf")) {
      out = minus ? -std::numeric_limits<double>::infinity() : std::numeric_limits<double>::infinity();
    } else if (EqualFold3(rest, "nan")) {
      out = std::bit_cast<double>(uint64_t{0x7FF8000000000001});  // the library's quiet NaN
    } else {
      sc.fail = Fail::Tail;
      sc.tail = j;
    }
    return sc;
  }
  uint64_t d = 0;
  while (i < s.size() && IsDigit(s[i])) {
    d = d * 10 + static_cast<uint64_t>(s[i] - '0');
    ++i;
    if (i > kFastPositions) return HandOver(s, out, Fail::Strict);
  }
  const size_t int_digits = i - (minus ? 1 : 0);
  int frac = 0;
  if (i < s.size() && s[i] == '.') {
    ++i;
    if (i >= s.size()) {
      sc.fail = Fail::Fraction;
      return sc;
    }
    while (i < s.size() && IsDigit(s[i])) {
      d = d * 10 + static_cast<uint64_t>(s[i] - '0');
      ++i;
      ++frac;
      if (int_digits + frac > kFastPositions) return HandOver(s, out, Fail::Mantissa);
    }
  }
  int exp = 0;
  if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
    ++i;
    if (i >= s.size()) {
      sc.fail = Fail::Exponent;
      return sc;
    }
    bool exp_minus = false;
    if (s[i] == '+' || s[i] == '-') {
      exp_minus = s[i] == '-';
      ++i;
      if (i >= s.size()) {
        sc.fail = Fail::Exponent;
        return sc;
      }
    }
    const size_t first = i;
    while (i < s.size() && IsDigit(s[i])) {
      exp = exp * 10 + (s[i] - '0');
      ++i;
      if (exp > kMaxFastExponent) return HandOver(s, out, Fail::ExponentStrict);
    }
    if (i == first) {
      sc.fail = Fail::Exponent;
      return sc;
    }
    if (exp_minus) exp = -exp;
  }
  if (i < s.size()) {
    sc.fail = Fail::Syntax;
    return sc;
  }
  out = Compose(d, exp - frac, minus);
  return sc;
}

std::string StrictText(std::string_view s, StrictFail f) {
  return utils::Sprintf(f == StrictFail::Range ? "parsing %q: value out of range" : "parsing %q: invalid syntax", s);
}

}  // namespace

double internal::StrictValueOfDigits(uint64_t w, int64_t q) {
  char text[48];
  char* e = std::to_chars(text, text + 20, w).ptr;
  *e++ = 'e';
  e = std::to_chars(e, text + sizeof text, q).ptr;
  double v;
  StrictFloat(std::string_view(text, static_cast<size_t>(e - text)), v);
  return v;
}

bool IsJsonNumberText(std::string_view text) {
  size_t i = 0;
  const size_t n = text.size();
  auto digits = [&] {
    const size_t from = i;
    while (i < n && IsDigit(text[i])) ++i;
    return i - from;
  };
  if (i < n && text[i] == '-') ++i;
  if (i < n && text[i] == '0') {
    ++i;
  } else if (digits() == 0) {
    return false;
  }
  if (i < n && text[i] == '.') {
    ++i;
    if (digits() == 0) return false;
  }
  if (i < n && (text[i] | 0x20) == 'e') {
    ++i;
    if (i < n && (text[i] == '+' || text[i] == '-')) ++i;
    if (digits() == 0) return false;
  }
  return i == n;
}

bool TryParseInt64(std::string_view s, int64_t& out) { return ScanInt(s, out).fail == Fail::None; }
bool TryParseFloat(std::string_view s, double& out) { return ScanFloat(s, out).fail == Fail::None; }

bool DoubleKeepsNumber(std::string_view token, double d) {
  if (internal::DecimalToken t; internal::ScanJsonNumber(token.data(), token.data() + token.size(), t) && t.end == token.data() + token.size())
    return DoubleKeepsDigits(t.w, t.q, d);
  constexpr int64_t kMaxExponent = 100000;  // beyond any double: the text is kept
  constexpr int kMaxDigits = 17;
  uint64_t w = 0;
  int significant = 0;
  int64_t zeros_pending = 0;  // zeros after the last non-zero digit
  int64_t fraction = 0;       // digits after the point
  bool after_point = false;
  size_t i = 0;
  while (i < token.size() && (token[i] == '-' || token[i] == '+')) ++i;
  for (; i < token.size() && (IsDigit(token[i]) || token[i] == '.'); ++i) {
    const char c = token[i];
    if (c == '.') {
      after_point = true;
      continue;
    }
    if (after_point) ++fraction;
    if (c == '0') {
      if (significant > 0) ++zeros_pending;
      continue;
    }
    significant += static_cast<int>(std::min<int64_t>(zeros_pending, kMaxDigits)) + 1;
    if (significant > kMaxDigits) return false;  // more digits than any double's shortest text
    for (; zeros_pending > 0; --zeros_pending) w *= 10;
    w = w * 10 + static_cast<uint64_t>(c - '0');
  }
  if (significant == 0) return d == 0;
  int64_t exponent = 0;
  if (i < token.size() && (token[i] == 'e' || token[i] == 'E')) {
    ++i;
    const bool minus = i < token.size() && token[i] == '-';
    if (i < token.size() && (token[i] == '-' || token[i] == '+')) ++i;
    for (; i < token.size() && IsDigit(token[i]); ++i) {
      exponent = exponent * 10 + (token[i] - '0');
      if (exponent > kMaxExponent) return false;
    }
    if (minus) exponent = -exponent;
  }
  return DoubleKeepsDigits(w, exponent - fraction + zeros_pending, d);
}

utils::Result<int64_t> ParseInt64(std::string_view s) {
  int64_t v = 0;
  const Scan sc = ScanInt(s, v);
  switch (sc.fail) {
    case Fail::None: return {v, {}};
    case Fail::Empty: return {0, utils::Error::New("cannot parse int64 from empty string")};
    case Fail::Tail:
      return {0, utils::Error::New(
                     utils::Sprintf("unparsed tail left after parsing int64 form %q: %q", s, s.substr(sc.tail)))};
    case Fail::Strict: return {0, utils::Error::New(StrictText(s, sc.strict))};
    default: return {0, utils::Error::New(utils::Sprintf("cannot parse int64 from %q", s))};
  }
}

utils::Result<double> ParseFloat(std::string_view s) {
  double v = 0;
  const Scan sc = ScanFloat(s, v);
  auto fail = [](std::string text) { return utils::Result<double>{0, utils::Error::New(std::move(text))}; };
  switch (sc.fail) {
    case Fail::None: return {v, {}};
    case Fail::Empty: return fail("cannot parse float64 from empty string");
    case Fail::Syntax: return fail(utils::Sprintf("cannot parse float64 from %q", s));
    case Fail::Tail:
      return fail(utils::Sprintf("unparsed tail left after parsing float64 from %q: %q", s, s.substr(sc.tail)));
    case Fail::Fraction: return fail(utils::Sprintf("cannot parse fractional part in %q", s));
    case Fail::Mantissa: return fail(utils::Sprintf("cannot parse mantissa in %q: %s", s, StrictText(s, sc.strict)));
    case Fail::Exponent: return fail(utils::Sprintf("cannot parse exponent in %q", s));
    case Fail::ExponentStrict:
      return fail(utils::Sprintf("cannot parse exponent in %q: %s", s, StrictText(s, sc.strict)));
    case Fail::Strict: return fail(StrictText(s, sc.strict));
  }
  return fail(utils::Sprintf("cannot parse float64 from %q", s));
}

double StrToFloatDef(std::string_view s, double def) {
  double v = 0;
  return ScanFloat(s, v).fail == Fail::None ? v : def;
}

}  // namespace QjCommonLib
