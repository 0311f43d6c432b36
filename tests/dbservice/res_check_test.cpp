#include "dbservice/res/res_check.h"

#include <gtest/gtest.h>

#include <map>

#include "dbservice/dbsvc_test_support.h"

namespace PrjHttpServ {
namespace {

using dbsvctest::Json;

TEST(ResCheckTest, RuleValues) {
  struct Case {
    std::string_view rule, text;
    bool pass;
  } cases[] = {
      {"1,2,3", "1", true},        {"1,2,3", "3", true},        {"1,2,3", "2,3", true}, {"1,2,3", "", true},
      {"1,2,3", "4", false},       {"1,2,3", "12", false},      {"7", "7", true},       {"7", "8", false},
      {"$$NOTEMPTY$$", "x", true}, {"$$NOTEMPTY$$", "", false},
  };
  for (const auto& c : cases) EXPECT_EQ(CheckRuleValue(c.rule, c.text), c.pass) << c.rule << " / " << c.text;
}

TEST(ResCheckTest, FirstFailingRuleIsReportedWithItsCodeAndMessage) {
  auto check = Json(R"({"kind":{"value":"1,2"},"name":{"value":"$$NOTEMPTY$$","errcode":401,"msg":"no name"},
                        "other":{"value":"$$NOTEMPTY$$","msg":"never reached"}})");
  std::map<std::string, utils::Variant, std::less<>> vars{{"kind", int64_t{2}}, {"name", ""}};
  auto get = [&](std::string_view name) -> std::optional<utils::Variant> {
    auto it = vars.find(name);
    if (it == vars.end()) return std::nullopt;
    return it->second;
  };
  auto result = CheckVarsByResConf(check, get);
  EXPECT_FALSE(result.passed);
  EXPECT_EQ(result.ErrCode(), 401);
  EXPECT_EQ(result.Msg(), "no name");

  vars["name"] = "bob";
  vars["other"] = 1.5;  // six decimals: "1.500000", not empty
  EXPECT_TRUE(CheckVarsByResConf(check, get).passed);

  vars.erase("other");  // a variable without a value fails
  result = CheckVarsByResConf(check, get);
  EXPECT_FALSE(result.passed);
  EXPECT_EQ(result.ErrCode(), 0);
  EXPECT_EQ(result.Msg(), "never reached");
}

TEST(ResCheckTest, WithoutGetterEveryRuleFailsAndWithoutCheckAllPass) {
  EXPECT_FALSE(CheckVarsByResConf(Json(R"({"a":{"value":"1,2"}})"), nullptr).passed);
  EXPECT_TRUE(CheckVarsByResConf(wrapper::SuperValue(), nullptr).passed);
  EXPECT_TRUE(CheckVarsByResConf(Json("{}"), nullptr).passed);
}

}  // namespace
}  // namespace PrjHttpServ
