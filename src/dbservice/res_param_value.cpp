#include "dbservice/res_param_value.h"

#include "foundation/hex.h"
#include "foundation/strings.h"
#include "foundation/variant_convert.h"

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
  std::string text = ParamText(value);
  if (text.size() <= max_bytes) return text;
  const int room = static_cast<int>(max_bytes > 3 ? max_bytes - 3 : 0);
  const utils::Bytes cut = utils::TrimUtf8Buf(utils::AsByteSpan(text), room);
  return std::string(cut.begin(), cut.end()) + "...";
}

}  // namespace PrjHttpServ
