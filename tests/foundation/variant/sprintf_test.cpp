#include "foundation/variant/sprintf.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "foundation/variant/field_table.h"

namespace {

using utils::Sprintf;
using utils::Variant;

struct Case {
  std::string got;
  std::string want;
};

TEST(Sprintf, VerbsFlagsWidthsAndPrecisions) {
  const Case cases[] = {
      {Sprintf("%s|%d|%v", "abc", 42, 7), "abc|42|7"},
      {Sprintf("%02d:%04d", 5, 42), "05:0042"},
      {Sprintf("%.2f %f", 3.14159, 1.5), "3.14 1.500000"},
      {Sprintf("%8.3f|%-8.2f|", 3.14159, 2.5), "   3.142|2.50    |"},
      {Sprintf("%5d|%-5d|%+d|% d", 42, 42, 42, 42), "   42|42   |+42| 42"},
      {Sprintf("%05d|%05d", -42, 42), "-0042|00042"},
      {Sprintf("%x %X %#x %o %b", 255, 255, 255, 8, 5), "ff FF 0xff 10 101"},
      {Sprintf("%x", -255), "-ff"},
      {Sprintf("%X", "AB\x01"), "414201"},
      {Sprintf("%t %v", true, false), "true false"},
      {Sprintf("%q", "a\"b\\c\n\x01"), "\"a\\\"b\\\\c\\n\\x01\""},
      {Sprintf("%q", "是"), "\"是\""},
      {Sprintf("%c%c", 65, 0x662f), "A是"},
      {Sprintf("%U", 0x41), "U+0041"},
      {Sprintf("%5s|%-5s|%.2s", "ab", "ab", "是非x"), "   ab|ab   |是非"},
      {Sprintf("%3s|", "是"), "  是|"},
      {Sprintf("100%%"), "100%"},
      {Sprintf("%*d|%.*f", 4, 7, 1, 2.25), "   7|2.2"},
      {Sprintf("%e %E %g", 123456.789, 0.000123, 1e-7), "1.234568e+05 1.230000E-04 1e-07"},
      {Sprintf("%T %T %T", 1, int64_t{1}, "s"), "int32 int64 string"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.got, c.want);
}

TEST(Sprintf, DefaultFormOfEveryKind) {
  const double inf = std::numeric_limits<double>::infinity();
  const Case cases[] = {
      {Sprintf("%v", Variant()), "<nil>"},
      {Sprintf("%v %v %v", 1.0, 1.5, 100000.0), "1 1.5 100000"},
      {Sprintf("%v %v %v", 1e6, 1234567.0, 0.0001), "1e+06 1.234567e+06 0.0001"},
      {Sprintf("%v %v", 0.00001, 123456789.0), "1e-05 1.23456789e+08"},
      {Sprintf("%v %v %v", inf, -inf, std::nan("")), "+Inf -Inf NaN"},
      {Sprintf("%v", 0.1f), "0.1"},
      {Sprintf("%v", utils::Bytes{1, 2, 3}), "[1 2 3]"},
      {Sprintf("%s", utils::Bytes{'h', 'i'}), "hi"},
      {Sprintf("%v", utils::VariantList{1, "a", true}), "[1 a true]"},
      {Sprintf("%d", utils::VariantList{1, 2}), "[1 2]"},
      {Sprintf("%v", utils::VariantMap{{"b", 2}, {"a", 1}}), "map[a:1 b:2]"},
      {Sprintf("%v", utils::Error::New("boom")), "boom"},
      {Sprintf("%v", utils::Error()), "<nil>"},
      {Sprintf("%v", uint64_t{18446744073709551615ULL}), "18446744073709551615"},
      {Sprintf("%d", int64_t{-9223372036854775807LL - 1}), "-9223372036854775808"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.got, c.want);
}

TEST(Sprintf, MisuseShowsInTheText) {
  const Case cases[] = {
      {Sprintf("%d"), "%!d(MISSING)"},
      {Sprintf("%d", "x"), "%!d(string=x)"},
      {Sprintf("%s", 5), "%!s(int32=5)"},
      {Sprintf("%f", 5), "%!f(int32=5)"},
      {Sprintf("a", 1, "b"), "a%!(EXTRA int32=1, string=b)"},
      {Sprintf("%"), "%!(NOVERB)"},
      {Sprintf("%z", 1), "%!z(int32=1)"},
      {Sprintf("%t", 1), "%!t(int32=1)"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.got, c.want);
}

struct Obj : utils::Object {};

TEST(Sprintf, PointerVerbPrintsTheAddress) {
  auto obj = std::make_shared<Obj>();
  char want[32];
  std::snprintf(want, sizeof want, "0x%llx", static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(obj.get())));
  EXPECT_EQ(Sprintf("%p", obj), want);
  EXPECT_EQ(Sprintf("%v", obj), want);
  EXPECT_EQ(Sprintf("%p", utils::ObjectRef()), "0x0");
  EXPECT_EQ(Sprintf("%p", 5), "%!p(int32=5)");
}

TEST(FormatFloat, ShortestAndFixedForms) {
  EXPECT_EQ(utils::FormatFloat(0.1, 'g', -1), "0.1");
  EXPECT_EQ(utils::FormatFloat(1e21, 'g', -1), "1e+21");
  EXPECT_EQ(utils::FormatFloat(1e21, 'f', -1), "1000000000000000000000");
  EXPECT_EQ(utils::FormatFloat(1.25e-7, 'f', -1), "0.000000125");
  EXPECT_EQ(utils::FormatFloat(-2.5, 'e', -1), "-2.5e+00");
  EXPECT_EQ(utils::FormatFloat(0.0, 'g', -1), "0");
  EXPECT_EQ(utils::FormatFloat(-0.0, 'g', -1), "-0");
  EXPECT_EQ(utils::FormatFloat(114.0577392578125, 'g', -1, 32), "114.05774");
  EXPECT_EQ(utils::FormatFloat(2.675, 'f', 2), "2.67");  // the double just below 2.675
}

}  // namespace
