#include "dbservice/res/res_param_value.h"

#include <gtest/gtest.h>

#include <string>

#include "dbservice/dbsvc_test_support.h"
#include "foundation/core/utf8.h"

namespace PrjHttpServ {
namespace {

using dbsvctest::Json;

// The member "v" of {"v":json}.
wrapper::SuperValue Value(const std::string& json) { return Json(R"({"v":)" + json + "}").ValueByName("v"); }

// 500 arrays around 20,000 zeros: 41 KB that an indented rendering makes 20 MB.
std::string DeepArray() {
  std::string text(500, '[');
  for (int i = 0; i < 20000; ++i) text += i == 0 ? "0" : ",0";
  return text + std::string(500, ']');
}

TEST(ParamTextTest, ValuesAsTheyFillMarkers) {
  struct Case {
    std::string json, want;
  } cases[] = {
      {R"("it's")", "it's"},
      {"12", "12"},
      {"-2.5", "-2.5"},
      {"true", "true"},
      {"null", "null"},
      {R"("")", ""},
      // Arrays and objects as compact JSON, texts in them as UTF-8.
      {R"({ "a" : [1, {"b":"中\"文"}], "c" : [] })", R"({"a":[1,{"b":"中\"文"}],"c":[]})"},
      {"[ [ ] , { } ]", "[[],{}]"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ParamText(Value(c.json)), c.want) << c.json;
    // A value tree handed over as a plain value (a hook's answer) gives the same text.
    EXPECT_EQ(ParamText(utils::Variant(Value(c.json))), c.want) << c.json;
  }
  EXPECT_EQ(ParamText(wrapper::SuperValue()), "");
}

TEST(ParamTextTest, DeepArraysCostNoMoreThanTheirText) {
  const std::string deep = DeepArray();
  EXPECT_EQ(ParamText(Value(deep)), deep);
}

TEST(ParamExcerptTest, CutsAtACharacterAndMarksTheCut) {
  const std::string wide(400, 'x');
  std::string chinese;
  for (int i = 0; i < 400; ++i) chinese += "中";  // 1200 bytes
  struct Case {
    std::string json;
    size_t want_size;
    bool cut;
  } cases[] = {
      {R"({"a":"short"})", 13, false},
      {"\"" + std::string(1024, 'a') + "\"", 1024, false},
      {"\"" + std::string(1025, 'a') + "\"", 1024, true},
      {"\"" + chinese + "\"", 1023, true},  // 340 characters and "..."
      {"[\"" + wide + "\", \"" + wide + "\"]", 807, false},
  };
  for (const Case& c : cases) {
    const std::string excerpt = ParamExcerpt(Value(c.json), 1024);
    EXPECT_EQ(excerpt.size(), c.want_size) << c.json.substr(0, 40);
    EXPECT_EQ(excerpt.ends_with("..."), c.cut) << c.json.substr(0, 40);
    EXPECT_TRUE(utils::ValidUTF8(excerpt)) << c.json.substr(0, 40);
  }
  EXPECT_EQ(ParamExcerpt(Value(DeepArray()), 1024), DeepArray().substr(0, 1021) + "...");
}

}  // namespace
}  // namespace PrjHttpServ
