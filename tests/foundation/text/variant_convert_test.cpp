#include "foundation/text/variant_convert.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "foundation/text/date_helpers.h"
#include "foundation/variant/sprintf.h"
#include "support/local_zone.h"

namespace {

using namespace utils;

struct Station {
  std::string name;
  int32_t port = 0;
  double lat = 0;
  std::vector<int32_t> ids;
  std::string secret;
};
PLG_RECORD(Station, PLG_FIELD(Station, name, R"(json:"name" db:"station_name")"),
           PLG_FIELD(Station, port, R"(db:"")"), PLG_FIELD(Station, lat, R"(json:"lat" db:"lat")"),
           PLG_FIELD(Station, ids, R"(json:"ids")"), PLG_HIDDEN_FIELD(Station, secret));

TEST(VariantConvert, BoolMatrix) {
  struct Case {
    Variant v;
    bool def;
    bool want;
  } cases[] = {
      {Variant(), true, true},         {Variant(true), false, true},   {Variant("yes"), false, true},
      {Variant("YES"), false, true},   {Variant("是"), false, true},    {Variant("1"), false, true},
      {Variant("Yes"), true, false},   {Variant("false"), true, false}, {Variant(""), true, true},
      {Variant(0.5), false, true},     {Variant(1.4), false, true},    {Variant(1.5), true, false},
      {Variant(2), true, false},       {Variant(int16_t{1}), false, true}, {Variant(int64_t{1}), false, true},
      {Variant(uint32_t{1}), false, false}, {Variant(Bytes{'1'}), true, true}, {Variant(ZeroTime), true, true},
  };
  for (const Case& c : cases) EXPECT_EQ(GetBoolValue(c.v, c.def), c.want) << c.v.TypeName() << " " << c.v.String();
}

TEST(VariantConvert, IntegerMatrix) {
  const double nan = std::nan("");
  struct Case {
    Variant v;
    int32_t want32;
    int64_t want64;
  } cases[] = {
      {Variant("12.5"), 13, 13},
      {Variant("-2.5"), -3, -3},
      {Variant("abc"), -7, -7},
      {Variant("1e3"), 1000, 1000},
      {Variant(" 5"), -7, -7},
      {Variant("0x10"), -7, -7},
      {Variant("1e400"), -7, -7},
      {Variant(int64_t{(1LL << 32) + 5}), 5, (1LL << 32) + 5},
      {Variant(int64_t{-1}), -1, -1},
      {Variant(int8_t{-8}), -8, -8},
      {Variant(true), -7, -7},
      {Variant(uint8_t{3}), -7, -7},
      {Variant(2.5), 3, 3},
      {Variant(-2.5f), -3, -3},
      {Variant(1e30), std::numeric_limits<int32_t>::max(), std::numeric_limits<int64_t>::max()},
      {Variant(-1e30), std::numeric_limits<int32_t>::min(), std::numeric_limits<int64_t>::min()},
      {Variant(nan), -7, -7},
      {Variant("nan"), -7, -7},
      {Variant(), -7, -7},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(GetInt32Value(c.v, -7), c.want32) << c.v.String();
    EXPECT_EQ(GetInt64Value(c.v, -7), c.want64) << c.v.String();
  }
}

TEST(VariantConvert, FloatAndTextMatrix) {
  EXPECT_EQ(GetFloat64Value(Variant(7), 0), 7.0);
  EXPECT_EQ(GetFloat64Value(Variant("1e400"), -1), -1);
  EXPECT_EQ(GetFloat64Value(Variant("-1.25e2"), 0), -125);
  EXPECT_TRUE(std::isinf(GetFloat64Value(Variant("-Infinity"), 0)));
  EXPECT_EQ(GetFloat64Value(Variant(uint64_t{7}), -1), -1);
  EXPECT_EQ(GetFloat64Value(Variant(1.5f), 0), 1.5);
  EXPECT_EQ(GetFloat64Value(Variant("."), -1), -1);
  EXPECT_EQ(GetFloat64Value(Variant("1e"), -1), -1);

  EXPECT_EQ(GetStrValue(Variant(1.5), "d"), "1.500000");
  EXPECT_EQ(GetStrValue(Variant(-3), "d"), "-3");
  EXPECT_EQ(GetStrValue(Variant(int64_t{1} << 40), "d"), "1099511627776");
  EXPECT_EQ(GetStrValue(Variant(true), "d"), "d");
  EXPECT_EQ(GetStrValue(Variant(ZeroTime), "d"), "");
  EXPECT_EQ(GetStrValue(Variant(Bytes{'o', 'k'}), "d"), "ok");
  EXPECT_EQ(GetStrValue(Variant(uint16_t{1}), "d"), "d");
  EXPECT_EQ(GetStrValue(Variant(VariantList{}), "d"), "d");
}

TEST(VariantConvert, DateTimeMatrix) {
  testsupport::SetLocalZone("CST-8");
  const Time def = Time::FromCivil(2000, 1, 1, 0, 0, 0, 0, Zone::Fixed(3600));
  EXPECT_EQ(GetDateTimeValue(Variant(0), def), Time::FromUnix(0, 0, Zone::Local()));
  EXPECT_EQ(GetDateTimeValue(Variant(1.9), def), Time::FromUnix(1, 0, Zone::Local()));
  EXPECT_EQ(GetDateTimeValue(Variant(-1.9), def), Time::FromUnix(-1, 0, Zone::Local()));
  EXPECT_EQ(GetDateTimeValue(Variant("not a date"), def), def);
  // Texts are read in the default's zone (UTC when it has none).
  EXPECT_EQ(GetDateTimeValue(Variant("2021-05-06"), def), Time::FromCivil(2021, 5, 6, 0, 0, 0, 0, Zone::Fixed(3600)));
  EXPECT_EQ(GetDateTimeValue(Variant("2021-05-06"), ZeroTime), Time::FromCivil(2021, 5, 6, 0, 0, 0, 0, Zone::UTC()));
  EXPECT_EQ(GetDateTimeValue(Variant(Bytes{'2', '0', '2', '1', '/', '0', '1', '/', '0', '2'}), ZeroTime),
            Time::FromCivil(2021, 1, 2, 0, 0, 0, 0, Zone::UTC()));
  EXPECT_EQ(GetDateTimeValue(Variant(def), ZeroTime), def);
  EXPECT_EQ(GetDateTimeValue(Variant(true), def), def);
  EXPECT_EQ(GetDateTimeValue(Variant(std::nan("")), def), def);
}

TEST(RecordFields, ReadAndSetByNameAndTag) {
  auto st = std::make_shared<Station>(Station{"base", 2101, 31.5, {1, 2}, "pw"});
  const Variant ref = MakeRecordRef(st);
  EXPECT_EQ(GetObjectFieldNameByTag(ref, "db", {"x", "lat"}), "lat");
  EXPECT_EQ(GetObjectFieldNameByTag(ref, "db", {"station_name"}), "name");
  EXPECT_EQ(GetObjectFieldNameByTag(ref, "db", {""}), "");  // an empty tag value never matches
  EXPECT_EQ(GetObjectFieldNameByTag(ref, "yaml", {"name"}), "");
  EXPECT_EQ(GetObjectFieldNameByTag(Variant(5), "db", {"lat"}), "");

  EXPECT_EQ(GetObjectVal(ref, "port", Variant()), Variant(2101));
  EXPECT_EQ(GetObjectVal(ref, "ids", Variant()), Variant(VariantList{1, 2}));
  EXPECT_EQ(GetObjectVal(ref, "nope", Variant("d")), Variant("d"));
  EXPECT_EQ(GetObjectVal(Variant("x"), "port", Variant("d")), Variant("d"));

  EXPECT_TRUE(SetObjectVal(ref, "name", Variant("rover")).Ok());
  EXPECT_EQ(st->name, "rover");
  EXPECT_TRUE(SetObjectVal(ref, "port", Variant(int64_t{80})).Ok());
  EXPECT_EQ(st->port, 80);
  EXPECT_EQ(SetObjectVal(Variant(3), "name", Variant("x")).Text(), "obj必须为结构体指针");
  EXPECT_EQ(SetObjectVal(ref, "nmae", Variant("x")).Text(), "obj找不对对应的字段[nmae]");
  EXPECT_FALSE(SetObjectVal(ref, "port", Variant("80")).Ok());
  EXPECT_EQ(Sprintf("%v", ref), "&{rover 80 31.5 [1 2] pw}");
  EXPECT_FALSE(RecordTypeOf<Station>().fields[4].exported);
}

TEST(RecordFields, TagLookup) {
  EXPECT_EQ(TagLookup(R"(json:"a,omitempty" db:"b")", "db"), "b");
  EXPECT_EQ(TagLookup(R"(json:"a" json:"c")", "json"), "a");
  EXPECT_EQ(TagLookup(R"(json:"a)", "json"), std::nullopt);
  EXPECT_EQ(TagLookup("", "json"), std::nullopt);
  EXPECT_EQ(TagLookup("garbage", "json"), std::nullopt);
}

TEST(VarList, RandVarsReplacesTheList) {
  VarList vl;
  vl.lst = {1, 2, 3, 4};
  std::vector<int> calls;
  vl.RandVars(3, [&](int i) {
      calls.push_back(i);
      return Variant(i * 10);
    }).RandVars(2, [&](int i) {
      calls.push_back(i);
      return Variant(i);
    });
  EXPECT_EQ(vl.lst, (VariantList{0, 1}));
  EXPECT_EQ(calls, (std::vector<int>{0, 1, 2, 0, 1}));
  vl.RandVars(0, [](int) { return Variant(); });
  EXPECT_TRUE(vl.lst.empty());
}

}  // namespace
