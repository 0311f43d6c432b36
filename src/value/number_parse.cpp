#include "value/number_parse.h"

#include <bit>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <string>

#include "foundation/sprintf.h"

namespace QjCommonLib {
namespace {

// Positions (sign included) read on the fast path before a number goes to the strict parser.
constexpr size_t kFastPositions = 18;
constexpr int kMaxFastExponent = 300;

enum class Fail : uint8_t { None, Empty, Syntax, Tail, Fraction, Mantissa, Exponent, ExponentStrict, Strict };
enum class StrictFail : uint8_t { None, Syntax, Range };

struct Scan {
  Fail fail = Fail::None;
  StrictFail strict = StrictFail::None;
  size_t tail = 0;  // where the unparsed tail starts
};

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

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

// The value of digits d with `frac` fraction digits and exponent `exp`. Exact when both the
// digits and the power of ten are exact doubles (one rounding); otherwise the strict parser
// gives the correctly rounded value of the same text.
double Compose(std::string_view s, uint64_t d, int frac, int exp, bool minus) {
  constexpr double kPow10[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                               1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
  const int p = exp - frac;
  double v;
  if (d == 0) {
    v = 0;
  } else if (d <= (uint64_t{1} << 53) && p >= -22 && p <= 22) {
    v = p >= 0 ? static_cast<double>(d) * kPow10[p] : static_cast<double>(d) / kPow10[-p];
  } else {
    StrictFloat(s, v);
    return v;
  }
  return minus ? -v : v;
}

// The common case in one call: a decimal that both the dialect's grammar and the correctly
// rounding parser accept (a digit first, after an optional minus; not ending in a point).
// Anything else, and values out of range, take the full grammar below.
bool QuickDecimal(std::string_view s, double& out) {
  const size_t lead = !s.empty() && s[0] == '-' ? 1 : 0;
  if (s.size() <= lead || !IsDigit(s[lead]) || s.back() == '.') return false;
  const auto r = std::from_chars(s.data(), s.data() + s.size(), out);
  return r.ec == std::errc() && r.ptr == s.data() + s.size();
}

Scan ScanFloat(std::string_view s, double& out) {
  Scan sc;
  if (QuickDecimal(s, out)) return sc;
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
  out = Compose(s, d, frac, exp, minus);
  return sc;
}

std::string StrictText(std::string_view s, StrictFail f) {
  return utils::Sprintf(f == StrictFail::Range ? "parsing %q: value out of range" : "parsing %q: invalid syntax", s);
}

}  // namespace

bool TryParseInt64(std::string_view s, int64_t& out) { return ScanInt(s, out).fail == Fail::None; }
bool TryParseFloat(std::string_view s, double& out) { return ScanFloat(s, out).fail == Fail::None; }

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
