#include "host/plugs/plgutils_startup.h"

#include <memory>

#include "foundation/config/flag_set.h"
#include "foundation/log/logger.h"
#include "foundation/text/strings.h"
#include "host/placeholders/placeholders.h"
#include "host/plugs/plug_config_file.h"
#include "host/plugs/plug_items.h"

namespace plgutils {
namespace {

constexpr char kHttpCtrlTemplate[] =
    R"({"id":"net.http.plgctrl","type":"net.http.plgctrl","conf":{"addr":"$cmd-addr$","caption":"插件框架控制"}})";

struct StartupArgs {
  std::shared_ptr<std::string> cmd_addr, config_file;
};

StartupArgs ParseStartupArgs() {
  StartupArgs out;
  utils::TryFlagParse([&](utils::FlagSet& set) {
    out.cmd_addr = set.String("cmd-addr", "", "");
    out.config_file = set.String("config-file", "", "");
  });
  return out;
}

}  // namespace

utils::Error innerStartUpHttpCtrl(const std::string& address) {
  return plgbase::PlgCheckReloadFromJSONStr(utils::ReplaceAll(kHttpCtrlTemplate, "$cmd-addr$", address)).err;
}

void NoteStartupArgsNotLoaded(int loaded) {
  const StartupArgs args = ParseStartupArgs();
  const auto log = utils::AppLog();
  if (!args.cmd_addr->empty()) {
    log->WarnTypef("STATE",
                   "-cmd-addr=%s not loaded: -plgs loaded %d item(s), so no control service was started",
                   *args.cmd_addr, loaded);
  }
  if (!args.config_file->empty()) {
    log->WarnTypef("STATE", "-config-file=%s not loaded at start: -plgs loaded %d item(s)", *args.config_file,
                   loaded);
  }
}

void StartupDefaultPlgByArgs() {
  const StartupArgs args = ParseStartupArgs();
  const std::shared_ptr<std::string>& cmd_addr = args.cmd_addr;
  const std::shared_ptr<std::string>& config_file = args.config_file;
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
