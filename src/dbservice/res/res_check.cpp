#include "dbservice/res/res_check.h"

#include <string>

namespace PrjHttpServ {

bool CheckRuleValue(std::string_view rule_value, std::string_view text) {
  if (rule_value == "$$NOTEMPTY$$") return !text.empty();
  if (text == rule_value) return true;
  const std::string list = std::string(rule_value) + ",";
  return list.find(std::string(text) + ",") != std::string::npos;
}

ResCheckResult CheckVarsByResConf(const wrapper::SuperValue& check, const ParamValueGetter& get) {
  ResCheckResult result;
  check.Range([&](std::string_view name, const wrapper::SuperValue& rule) {
    std::optional<utils::Variant> value;
    if (get) value = get(name);
    if (value && CheckRuleValue(rule.StringByName("value"), ParamText(*value))) return true;
    result.passed = false;
    result.rule = rule;
    return false;
  });
  return result;
}

}  // namespace PrjHttpServ
