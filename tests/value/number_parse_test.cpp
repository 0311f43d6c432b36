#include "value/number_parse.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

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

TEST(StrToFloatDef, DefaultOnlyForNonNumbers) {
  EXPECT_EQ(StrToFloatDef("abc", 7), 7);
  EXPECT_EQ(StrToFloatDef("3", 7), 3);
  EXPECT_EQ(StrToFloatDef("1.", 7), 7);
  EXPECT_EQ(StrToFloatDef("-0.5", 7), -0.5);
}

}  // namespace
}  // namespace QjCommonLib
