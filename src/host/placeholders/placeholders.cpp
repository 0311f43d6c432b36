#include "host/placeholders/placeholders.h"

#include "foundation/registry/factory_vars.h"
#include "foundation/text/date_helpers.h"
#include "foundation/text/strings.h"
#include "foundation/text/variant_convert.h"
#include "host/facts/app_identity.h"
#include "host/facts/build_info.h"

namespace plgbase {

std::string FactoryVarText(const char* name) {
  auto [found, value] = utils::InvokeFactoryVarFunc(utils::Variant(name), {}, {});
  return found ? utils::GetStrValue(value, "") : std::string();
}

void StoreFactoryVarText(const char* name, std::string text) {
  utils::FactoryVars().Store(utils::Variant(name),
                             utils::MakeFactoryVarFunc([text = std::move(text)](const utils::Variant&, const utils::VariantList&) {
                               return utils::Variant(text);
                             }));
}

std::string ReplacePlaceholder(std::string_view text) {
  return utils::ReplaceAll(std::string(text), "$appuuid$", PrjConf::AppUUID());
}

std::string ReplacePlaceholderForFileName(std::string_view text) {
  std::string out = ReplacePlaceholder(text);
  out = utils::ReplaceAll(std::move(out), "$approot$", AppRoot());
  out = utils::ReplaceAll(std::move(out), "$appname$", AppName());
  out = utils::ReplaceAll(std::move(out), "$configfile$", FactoryVarText(kVarConfigFile));
  out = utils::ReplaceAll(std::move(out), "$cmd-addr$", FactoryVarText(kVarCmdAddr));
  out = utils::ReplaceAll(std::move(out), "$buildtime$", BuildTime());
  return utils::ParseTimeFmt(out, utils::Time::Now());
}

}  // namespace plgbase
