// Checks of request variables that a resource's "check" object asks for before any block runs.
// Each member names a variable and holds a rule {"value","errcode","msg"}: "value"
// "$$NOTEMPTY$$" asks for a non-empty value, any other text is the allowed value or a
// comma-separated list of them. A variable the getter has no value for fails its rule.
#pragma once

#include <cstdint>

#include "dbservice/res/res_param_value.h"
#include "wrapper/super_value.h"

namespace PrjHttpServ {

struct ResCheckResult {
  bool passed = true;
  wrapper::SuperValue rule;  // the first rule that failed
  // The rule's "errcode" (0: the reporting engine's default) and "msg".
  int64_t ErrCode() const { return rule.AsInt64("errcode", 0); }
  std::string Msg() const { return rule.StringByName("msg"); }
};

// Runs the rules in order; the first that fails ends the checks. An absent "check" passes.
ResCheckResult CheckVarsByResConf(const wrapper::SuperValue& check, const ParamValueGetter& get);

// Whether one variable's text passes one rule's "value".
bool CheckRuleValue(std::string_view rule_value, std::string_view text);

}  // namespace PrjHttpServ
