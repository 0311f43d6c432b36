// SuperValue operations over field-name lists.
#include <gtest/gtest.h>

#include "foundation/text/date_helpers.h"
#include "sv_fixture.h"

namespace wrapper {
namespace {

using testing::Json;
using testing::SV;
using utils::Variant;

TEST(SuperValueFields, IfOneOfFieldsIsEmpty) {
  struct Case {
    std::string_view list, doc;
    bool want;
  } cases[] = {
      {"a;b", R"({"a":1,"b":2})", false},
      {"a;b", R"({"a":1})", true},
      {"a;b", R"({"a":1,"b":""})", true},
      {"a;b;", R"({"a":1,"b":2})", false},  // the final semicolon opens no name
      {"", R"({"a":1})", true},
      {"name;id", R"({"me":1,"id":2})", true},  // whole names: "me" is not "name"
      {"a;b", R"({"a":1,"a":2})", true},        // a duplicate key stands in for no missing name
      {"a;;b", R"({"a":1,"b":2})", true},       // the empty name is missing
  };
  for (const Case& c : cases) EXPECT_EQ(SV(c.doc).IfOneOfFieldsIsEmpty(c.list), c.want) << c.list << " on " << c.doc;
}

TEST(SuperValueFields, IfAllFieldsIsEmpty) {
  struct Case {
    std::string_view list, doc;
    bool want;
  } cases[] = {
      {"a;b", R"({"a":"","c":1})", true},
      {"a;b", R"({"a":"","b":"x"})", false},
      {"a;b", R"({"c":1})", true},
      {"name", R"({"me":"x"})", true},
  };
  for (const Case& c : cases) EXPECT_EQ(SV(c.doc).IfAllFieldsIsEmpty(c.list), c.want) << c.list << " on " << c.doc;
}

TEST(SuperValueFields, CopyFromByFieldsLinksTheSourceNodes) {
  SuperValue src = SV(R"({"uid":7,"name":"n"})");
  SuperValue dst = SuperValue::NewObject();
  EXPECT_EQ(dst.CopyFromByFields(src, "id=uid; name;  ;x"), 2);
  EXPECT_EQ(Json(dst), R"({"id":7,"name":"n"})");
  src.ValueByName("uid").val()->SetInt(8);
  EXPECT_EQ(dst.AsInt64("id", 0), 8);
  EXPECT_EQ(dst.CopyFromByFields(SuperValue(), "a"), 0);
}

TEST(SuperValueFields, RemoveFields) {
  SuperValue obj = SV(R"({"a":1,"b":2,"k":3})");
  EXPECT_EQ(obj.RemoveFields("a,,b;c"), 3);
  EXPECT_EQ(Json(obj), R"({"k":3})");
  SuperValue arr = SV("[1]");
  EXPECT_EQ(arr.RemoveFields("a,,b;c"), 3);
  EXPECT_EQ(Json(arr), "[1]");
  EXPECT_EQ(obj.RemoveFields(""), 0);
}

TEST(SuperValueFields, FindByChild) {
  const SuperValue rows = SV(R"([{"id":5},{"id":7,"n":"x"}])");
  EXPECT_EQ(rows.FindByChild("id", Variant(int64_t{7})).AsString("n"), "x");
  EXPECT_EQ(rows.FindByChild("id", Variant("7")).AsString("n"), "x");
  EXPECT_EQ(rows.FindByChild("id", Variant(uint8_t{7})).AsString("n"), "x");
  EXPECT_FALSE(rows.FindByChild("id", Variant()));
  EXPECT_FALSE(rows.FindByChild("id", Variant(9)));
  EXPECT_EQ(Json(SV(R"([{"n":1},{"id":7}])").FindByChild("id", Variant())), R"({"n":1})");
  const SuperValue one = SV(R"([{"v":1}])");
  EXPECT_TRUE(one.FindByChild("v", Variant(true)));
  EXPECT_TRUE(one.FindByChild("v", Variant(1.0)));
}

TEST(SuperValueFields, ChangeValueAsDateTimeString) {
  SuperValue v = SV(R"({"t":"2021-05-06T07:08:09Z"})");
  v.ChangeValueAsDateTimeString("t");
  EXPECT_EQ(Json(v), R"({"t":"2021-05-06 07:08:09"})");
  SuperValue empty = SV("{}");
  empty.ChangeValueAsDateTimeString("t");
  EXPECT_EQ(Json(empty), R"({"t":""})");
  SuperValue zero = SV(R"({"t":0})");
  zero.ChangeValueAsDateTimeString("t");
  EXPECT_EQ(zero.AsString("t"), utils::DateTimeString2(utils::Time::FromUnix(0, 0, utils::Zone::Local())));
}

}  // namespace
}  // namespace wrapper
