#include "dbservice/res_param_value.h"

#include "foundation/variant_convert.h"

namespace PrjHttpServ {

std::string ParamText(const wrapper::SuperValue& value) { return value.String(); }

std::string ParamText(const utils::Variant& value) {
  if (value.kind() == utils::Variant::Kind::Tree) return ParamText(wrapper::SuperValue::FromVariant(value));
  return utils::GetStrValue(value, "");
}

}  // namespace PrjHttpServ
