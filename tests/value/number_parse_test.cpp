#include "value/number_parse.h"

#include <gtest/gtest.h>

#include <bit>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <utility>

namespace QjCommonLib {
namespace {

TEST(ParseInt64, ValuesAndErrors) {
  struct Case {
    std::string in;
    int64_t value;
    std::string err;  // empty: success
  };
  const Case cases[] = {
      {"123", 123, ""},
      {"-0", 0, ""},
      {"-17", -17, ""},
      {"999999999999999999", 999999999999999999, ""},
      {"9223372036854775807", std::numeric_limits<int64_t>::max(), ""},
      {"-9223372036854775808", std::numeric_limits<int64_t>::min(), ""},
      {"", 0, "cannot parse int64 from empty string"},
      {"-", 0, "cannot parse int64 from \"-\""},
      {"+5", 0, "cannot parse int64 from \"+5\""},
      {"x1", 0, "cannot parse int64 from \"x1\""},
      {"12a", 0, "unparsed tail left after parsing int64 form \"12a\": \"a\""},
      {"1.5", 0, "unparsed tail left after parsing int64 form \"1.5\": \".5\""},
      {"9223372036854775808", 0, "parsing \"9223372036854775808\": value out of range"},
      {"12345678901234567890x", 0, "parsing \"12345678901234567890x\": invalid syntax"},
  };
  for (const Case& c : cases) {
    const auto r = ParseInt64(c.in);
    if (c.err.empty()) {
      EXPECT_TRUE(r.err.Ok()) << c.in << ": " << (r.err ? r.err.Text() : "");
      EXPECT_EQ(r.value, c.value) << c.in;
    } else {
      ASSERT_TRUE(r.err) << c.in;
      EXPECT_EQ(r.err.Text(), c.err);
    }
    int64_t v = 0;
    EXPECT_EQ(TryParseInt64(c.in, v), c.err.empty()) << c.in;
  }
}

TEST(ParseFloat, ValuesAndErrors) {
  const double inf = std::numeric_limits<double>::infinity();
  struct Case {
    std::string in;
    double value;
    std::string err;
  };
  const Case cases[] = {
      {"1.5e3", 1500, ""},
      {"-2.25", -2.25, ""},
      {"1.e5", 100000, ""},
      {"7", 7, ""},
      {"2E-2", 0.02, ""},
      {"1e+2", 100, ""},
      {"INF", inf, ""},
      {"-Inf", -inf, ""},
      {"+inf", inf, ""},
      {"1e400", inf, ""},
      {"-1e400", -inf, ""},
      {"1e-400", 0, ""},
      {"0.30000000000000004", 0.30000000000000004, ""},
      {"-65.613616999999977", -65.613616999999977, ""},
      {"12345678901234567890.5", 12345678901234567890.5, ""},
      {"", 0, "cannot parse float64 from empty string"},
      {"-", 0, "cannot parse float64 from \"-\""},
      {"1.", 0, "cannot parse fractional part in \"1.\""},
      {"1e", 0, "cannot parse exponent in \"1e\""},
      {"1e+", 0, "cannot parse exponent in \"1e+\""},
      {"1ex", 0, "cannot parse exponent in \"1ex\""},
      {"1e5x", 0, "cannot parse float64 from \"1e5x\""},
      {"1.5.5", 0, "cannot parse float64 from \"1.5.5\""},
      {".5", 0, "unparsed tail left after parsing float64 from \".5\": \".5\""},
      {"+5", 0, "unparsed tail left after parsing float64 from \"+5\": \"5\""},
      {"-abc", 0, "unparsed tail left after parsing float64 from \"-abc\": \"abc\""},
      {"1234567890123456789x", 0, "parsing \"1234567890123456789x\": invalid syntax"},
      {"1.234567890123456789x", 0,
       "cannot parse mantissa in \"1.234567890123456789x\": parsing \"1.234567890123456789x\": invalid syntax"},
      {"1e301x", 0, "cannot parse exponent in \"1e301x\": parsing \"1e301x\": invalid syntax"},
  };
  for (const Case& c : cases) {
    const auto r = ParseFloat(c.in);
    if (c.err.empty()) {
      EXPECT_TRUE(r.err.Ok()) << c.in << ": " << (r.err ? r.err.Text() : "");
      EXPECT_EQ(r.value, c.value) << c.in;
    } else {
      ASSERT_TRUE(r.err) << c.in;
      EXPECT_EQ(r.err.Text(), c.err);
    }
  }
  for (const char* nan : {"nan", "NaN", "+nan", "-nan"}) {
    const auto r = ParseFloat(nan);
    EXPECT_TRUE(r.err.Ok() && std::isnan(r.value)) << nan;
  }
}

TEST(ParseFloat, ReadsEveryShortestTextBackExactly) {
  // Doubles of 17 significant digits need correct rounding to read back as themselves.
  const double values[] = {0.1, 0.30000000000000004, 1.7976931348623157e308, 5e-324, 2.2250738585072014e-308,
                           123456.789012345678, 9007199254740993.0, -0.0001220703125};
  for (const double v : values) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.17g", v);
    EXPECT_EQ(ParseFloat(buf).value, v) << buf;
  }
}

// The reference: glibc's strtod rounds every decimal text correctly, also out of range.
double Reference(const std::string& s) { return std::strtod(s.c_str(), nullptr); }

bool SameBits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// A decimal text as it comes from other programs: a sign, 1 to 19 digits with a point anywhere
// among them, and an exponent in a third of the cases (from the subnormal range to overflow).
std::string RandomDecimal(std::mt19937_64& rng) {
  std::string s = rng() % 2 ? "-" : "";
  const int digits = 1 + static_cast<int>(rng() % 19);
  const int point = static_cast<int>(rng() % static_cast<uint64_t>(digits));
  for (int i = 0; i < digits; ++i) {
    if (i == point && i > 0) s += '.';
    s += static_cast<char>('0' + rng() % 10);
  }
  if (rng() % 3 == 0) s += (rng() % 2 ? "e" : "E") + std::to_string(static_cast<int>(rng() % 700) - 350);
  return s;
}

// Every reader of decimals gives the correctly rounded double: the JSON reader's one-pass form
// (followed by another byte, and at the very end of its input, where it cannot read ahead) and
// the configuration form.
void ExpectCorrectlyRounded(const std::string& s) {
  const double want = Reference(s);
  double got = 0;
  ASSERT_TRUE(TryParseFloat(s, got)) << s;
  EXPECT_TRUE(SameBits(got, want)) << s << ": " << got << " want " << want;
  for (const std::string& doc : {s + ",", s}) {
    JsonNumber n{};
    if (!ReadJsonNumber(doc.data(), doc.data() + doc.size(), n)) continue;  // left to TryParseFloat
    EXPECT_EQ(n.end, doc.data() + s.size()) << s;
    const double read = n.integer ? static_cast<double>(n.i) : n.d;
    EXPECT_TRUE(SameBits(read, want) || (n.integer && read == want)) << s << ": " << read << " want " << want;
  }
}

TEST(ParseFloat, RoundsEveryDecimalCorrectly) {
  const char* hard[] = {
      // Halfway between two doubles, and one unit beyond: ties go to the even neighbour.
      "9007199254740993.0", "9007199254740993.00000000001", "9007199254740995.0", "45035996273704985e-1",
      "2.2250738585072011e-308", "2.2250738585072014e-308", "4.9406564584124654e-324", "2.4703282292062327e-324",
      "2.4703282292062328e-324", "1.7976931348623157e308", "1.7976931348623158e308", "1.7976931348623159e308",
      "1e23", "8.98846567431158e307", "0.1", "0.30000000000000004", "-65.613616999999977", "43.420273000000009",
      "7.2057594037927933e16", "1e-342", "1e-343", "9999999999999999999e-342", "1e308", "1e309", "0e999",
      "-0.0", "0.000000000000000000000000001", "123456789012345678.9", "1.00000000000000011102230246251565404"};
  for (const char* s : hard) ExpectCorrectlyRounded(s);
  std::mt19937_64 rng(2026);
  for (int i = 0; i < 200000; ++i) ExpectCorrectlyRounded(RandomDecimal(rng));
  // The shortest and the 17-digit texts of random doubles over the whole range.
  for (int i = 0; i < 50000; ++i) {
    double d;
    const uint64_t bits = rng();
    std::memcpy(&d, &bits, sizeof d);
    if (!std::isfinite(d)) continue;
    char buf[40];
    ExpectCorrectlyRounded(std::string(buf, std::to_chars(buf, buf + sizeof buf, d).ptr));
    std::snprintf(buf, sizeof buf, "%.16e", d);
    ExpectCorrectlyRounded(buf);
  }
}

TEST(ReadJsonNumber, TakesTheCommonTokensAndLeavesTheRest) {
  struct Case {
    std::string doc;
    bool read;
    bool integer;
    double value;
    size_t length;  // of the token read
  };
  const Case cases[] = {
      {"0,", true, true, 0, 1},
      {"-0]", true, true, 0, 2},
      {"123456789012345678}", true, true, 123456789012345678.0, 18},
      {"00012 ", true, true, 12, 5},
      {"1.5,", true, false, 1.5, 3},
      {"-12345678.87654321\n", true, false, -12345678.87654321, 18},
      {"1e5", true, false, 1e5, 3},
      {"2E-3x", true, false, 0.002, 4},
      {"1.25e+2", true, false, 125, 7},
      // Left to the Try forms: longer integers, more digits, signs and points out of place.
      {"1234567890123456789", false, false, 0, 0},
      {"12345678901234567890.5", false, false, 0, 0},
      {"+5", false, false, 0, 0},
      {".5", false, false, 0, 0},
      {"1.", false, false, 0, 0},
      {"1.e5", false, false, 0, 0},
      {"1e", false, false, 0, 0},
      {"1e+", false, false, 0, 0},
      {"1-2", false, false, 0, 0},
      {"1.5.5", false, false, 0, 0},
      {"-", false, false, 0, 0},
      {"-inf", false, false, 0, 0},
      {"", false, false, 0, 0},
  };
  for (const Case& c : cases) {
    JsonNumber n{};
    ASSERT_EQ(ReadJsonNumber(c.doc.data(), c.doc.data() + c.doc.size(), n), c.read) << c.doc;
    if (!c.read) continue;
    EXPECT_EQ(n.integer, c.integer) << c.doc;
    EXPECT_EQ(n.integer ? static_cast<double>(n.i) : n.d, c.value) << c.doc;
    EXPECT_EQ(n.end - c.doc.data(), static_cast<ptrdiff_t>(c.length)) << c.doc;
  }
}

// A token's number as its significant digits and the power of ten of the last of them ("" for
// zero), worked out on the text alone.
std::pair<std::string, long> DecimalValue(std::string_view t) {
  size_t i = 0;
  while (i < t.size() && (t[i] == '-' || t[i] == '+')) ++i;
  std::string digits;
  long fraction = 0;
  bool point = false;
  for (; i < t.size() && t[i] != 'e' && t[i] != 'E'; ++i) {
    if (t[i] == '.') {
      point = true;
      continue;
    }
    digits += t[i];
    if (point) ++fraction;
  }
  const long exponent = i < t.size() ? std::stol(std::string(t.substr(i + 1))) : 0;
  digits.erase(0, digits.find_first_not_of('0'));
  if (digits.empty()) return {"", 0};
  long trailing = 0;
  for (; digits.back() == '0'; ++trailing) digits.pop_back();
  return {digits, exponent - fraction + trailing};
}

// The rule on values: the double keeps the number when its shortest text has the token's value,
// it is normal (or zero for a zero token).
bool KeepsByValue(std::string_view token, double d) {
  const auto value = DecimalValue(token);
  if (d == 0) return value.first.empty();
  if (!std::isnormal(d)) return false;
  // The shortest text in the scientific form: the fixed form of a large number writes all its digits.
  char buf[40];
  const char* end = std::to_chars(buf, buf + sizeof buf, d, std::chars_format::scientific).ptr;
  return DecimalValue(std::string_view(buf, static_cast<size_t>(end - buf))) == value;
}

TEST(DoubleKeepsNumber, DecidesFromTheValueNotTheSpelling) {
  struct Case {
    const char* token;
    bool kept;
  };
  const Case cases[] = {
      {"0.1", true}, {"0.100", true}, {"1e-1", true}, {"00.1e0", true}, {"-0.1", true},
      {"0.10000000000000001", false},  // the double of 0.1, another number
      {"0.30000000000000004", true},   // 17 digits, and the double's shortest text
      {"0.3000000000000000444", false},
      {"-65.613616999999977", false}, {"-65.613617", true}, {"43.420273000000009", false},
      {"9007199254740992", true}, {"9007199254740993", false},  // beyond 2^53: read as ...992
      {"1e23", true}, {"99999999999999991611392", false},  // the double of 1e23 written out
      {"1.7976931348623157e308", true}, {"1.7976931348623159e308", false},  // overflows
      {"2.2250738585072014e-308", true}, {"2.2250738585072011e-308", false},  // subnormal
      {"5e-324", false}, {"1e-400", false}, {"0", true}, {"-0.0e7", true},
      {"100000000000000000000000000000", true}, {"1000000000000000000000000000001", false},
      {"123456789012345678", false},  // 18 digits: no shortest text is that long
  };
  for (const Case& c : cases) {
    double d = 0;
    ASSERT_TRUE(TryParseFloat(c.token, d)) << c.token;
    EXPECT_EQ(DoubleKeepsNumber(c.token, d), c.kept) << c.token;
    EXPECT_EQ(KeepsByValue(c.token, d), c.kept) << c.token << " (the test's own rule)";
  }
}

// The texts other programs write for random doubles of the whole range: shortest, 15 to 17
// digits, with a zero or a digit more; where the JSON reader's one-pass form finds a number kept
// without asking, it is.
TEST(DoubleKeepsNumber, AgreesWithTheShortestTextOnRandomDoubles) {
  std::mt19937_64 rng(46);
  int kept = 0;
  int dropped = 0;
  for (int i = 0; i < 20000; ++i) {
    const double d = std::bit_cast<double>(rng());
    if (!std::isfinite(d)) continue;
    char shortest[40];
    const std::string s(shortest, std::to_chars(shortest, shortest + sizeof shortest, d, std::chars_format::scientific).ptr);
    const size_t e = s.find('e');
    char buf[3][40];
    std::snprintf(buf[0], sizeof buf[0], "%.16e", d);
    std::snprintf(buf[1], sizeof buf[1], "%.15e", d);
    std::snprintf(buf[2], sizeof buf[2], "%.14e", d);
    const std::string mantissa = s.substr(0, e) + (s.find('.') < e ? "" : ".");
    for (const std::string& token : {s, std::string(buf[0]), std::string(buf[1]), std::string(buf[2]),
                                     mantissa + "0" + s.substr(e), mantissa + "1" + s.substr(e)}) {
      double read = 0;
      ASSERT_TRUE(TryParseFloat(token, read)) << token;
      const bool want = KeepsByValue(token, read);
      (want ? kept : dropped)++;
      ASSERT_EQ(DoubleKeepsNumber(token, read), want) << token;
      JsonNumber n{};
      if (ReadJsonNumber(token.data(), token.data() + token.size(), n) && n.short_kept) {
        ASSERT_TRUE(want) << token;
      }
    }
  }
  EXPECT_GT(kept, 5000);  // both answers were seen, many times
  EXPECT_GT(dropped, 5000);
}

// Numbers of 16 and 17 digits where several of as many digits read back as the same double:
// the nearest decides.
TEST(DoubleKeepsNumber, IntegersWhereManyNeighboursReadBackTheSame) {
  std::mt19937_64 rng(7);
  for (int i = 0; i < 20000; ++i) {
    const uint64_t w = uint64_t{1} << 53 | rng() % (uint64_t{100000000000000000} - (uint64_t{1} << 53));
    const std::string token = std::to_string(w) + (i % 2 ? "" : ".0");
    double read = 0;
    ASSERT_TRUE(TryParseFloat(token, read)) << token;
    ASSERT_EQ(DoubleKeepsNumber(token, read), KeepsByValue(token, read)) << token;
  }
}

TEST(StrToFloatDef, DefaultOnlyForNonNumbers) {
  EXPECT_EQ(StrToFloatDef("abc", 7), 7);
  EXPECT_EQ(StrToFloatDef("3", 7), 3);
  EXPECT_EQ(StrToFloatDef("1.", 7), 7);
  EXPECT_EQ(StrToFloatDef("-0.5", 7), -0.5);
}

}  // namespace
}  // namespace QjCommonLib
