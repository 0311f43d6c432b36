#include "host/plgutils_startup.h"

#include <memory>

#include "foundation/config/flag_set.h"
#include "foundation/text/strings.h"
#include "host/placeholders.h"
#include "host/plug_config_file.h"
#include "host/plug_items.h"

namespace plgutils {
namespace {

constexpr char kHttpCtrlTemplate[] =
    R"({"id":"net.http.plgctrl","type":"net.http.plgctrl","conf":{"addr":"$cmd-addr$","caption":"插件框架控制"}})";

}  // namespace

utils::Error innerStartUpHttpCtrl(const std::string& address) {
  return plgbase::PlgCheckReloadFromJSONStr(utils::ReplaceAll(kHttpCtrlTemplate, "$cmd-addr$", address)).err;
}

void StartupDefaultPlgByArgs() {
  std::shared_ptr<std::string> cmd_addr, config_file;
  utils::TryFlagParse([&](utils::FlagSet& set) {
    cmd_addr = set.String("cmd-addr", "", "");
    config_file = set.String("config-file", "", "");
  });
  if (!cmd_addr->empty()) {
    plgbase::StoreFactoryVarText(plgbase::kVarCmdAddr, *cmd_addr);
    innerStartUpHttpCtrl(*cmd_addr);
  }
  if (!config_file->empty()) {
    plgbase::StoreFactoryVarText(plgbase::kVarConfigFile, *config_file);
    plgbase::CheckReloadPlgFormFile(*config_file);
  }
}

}  // namespace plgutils
