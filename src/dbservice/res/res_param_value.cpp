#include "dbservice/res/res_param_value.h"

#include "foundation/text/secret_text.h"
#include "foundation/text/variant_convert.h"

namespace PrjHttpServ {

ParamValueGetter GetterOf(const ParamPairFn& fn) {
  if (!fn) return nullptr;
  return [fn](std::string_view name) -> std::optional<utils::Variant> {
    auto [found, value] = fn(name);
    if (!found) return std::nullopt;
    return value;
  };
}

std::string ParamText(const wrapper::SuperValue& value) { return value.CompactString(); }

std::string ParamText(const utils::Variant& value) {
  if (value.kind() == utils::Variant::Kind::Tree) return ParamText(wrapper::SuperValue::FromVariant(value));
  return utils::GetStrValue(value, "");
}

std::string ParamExcerpt(const wrapper::SuperValue& value, size_t max_bytes) {
  return utils::MaskedExcerptWithin(ParamText(value), max_bytes);
}

}  // namespace PrjHttpServ
