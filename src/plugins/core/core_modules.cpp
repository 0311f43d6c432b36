#include "plugins/core/core_modules.h"

#include <string>
#include <utility>
#include <vector>

#include "foundation/registry/create_factory.h"
#include "plugins/core/core_cmd_plugin.h"
#include "plugins/core/core_iochannel_plugin.h"
#include "plugins/core/core_notify_plugin.h"
#include "plugins/core/core_shell_filelist.h"
#include "plugins/core/core_shell_runner.h"
#include "plugins/core/core_subscriber_plugin.h"
#include "plugins/core/fatal_file_plugin.h"
#include "plugins/core/local_file_logger_plugin.h"
#include "plugins/core/logger_plugin_conf.h"
#include "plugins/core/logger_net_plugin.h"

// The channels, subscribers and notifiers only move data: the outside doors may configure them.
// Command receivers (items from a topic of their configuration), shell runners, file writers and
// log shippers are the operator's.

namespace {

// The files the loggers write are the host's own: kept out of reach of writes requests ask for.
utils::CreatorDeclaration FileWriter(std::vector<utils::KeySetting> keys) {
  return utils::Reads(utils::OperatorOnlyWithPaths({{std::string(plugins::kFileNameKey), utils::PathClass::kKept}}),
                      std::move(keys));
}

}  // namespace
namespace plgcore {
void RegisterModule() {
  utils::RegisterCreate("core.iochannel", CreateCoreIOChanellPluginFunc, utils::Reads(utils::ForOutsideDoors(), plugins::IoRelay::Keys()));
  utils::RegisterCreate("core.notify", CreateProjNotifyPlugFunc, utils::Reads(utils::ForOutsideDoors(), ProjNotifyPlug::Keys()));
  utils::RegisterCreate("core.cmd", CreateCoreCmdCltPlugFunc, utils::Reads(utils::OperatorOnly(), plugins::CmdReceiver::Keys(false)));
  utils::RegisterCreate("core.subscriber", CreatePlgCoreSubscriberFunc, utils::Reads(utils::ForOutsideDoors(), PlgCoreSubscriber::Keys()));
  utils::RegisterCreate("core.sflogger.filelogger", CreateLoggerFilePlugFunc, FileWriter(PlugLocalFileLogger::Keys()));
  utils::RegisterCreate("core.fatal.log", CreatePlugFatalFileFunc, FileWriter(PlugFatalFile::Keys()));
  utils::RegisterCreate(plugins::kShellRunnerType, CreateProjShellRunnerFunc,
                        utils::Reads(utils::OperatorOnly(), plugins::ShellRunnerCore::Keys(false)));
}
}  // namespace plgcore

namespace core {
void RegisterModule() {
  utils::RegisterCreate("core.iochannel.v0", CreateCoreIOChanellPluginFunc, utils::Reads(utils::ForOutsideDoors(), plugins::IoRelay::Keys()));
  utils::RegisterCreate("core.notify.v0", CreateProjNotifyPlugFunc, utils::Reads(utils::ForOutsideDoors(), plugins::NotifyCore::Keys()));
  utils::RegisterCreate("core.cmd.v0", CreateCoreCmdCltPlugFunc, utils::Reads(utils::OperatorOnly(), plugins::CmdReceiver::Keys(true)));
  utils::RegisterCreate(plugins::kShellRunnerTypeV0, CreateProjShellRunnerFunc,
                        utils::Reads(utils::OperatorOnly(), plugins::ShellRunnerCore::Keys(true)));
  utils::RegisterCreate("core.sflogger.netlogger", CreateLoggerNetPlugFunc, utils::Reads(utils::OperatorOnlyWithPeers({{"url", utils::PeerForm::kUrl, ""}}), loggerNet::Keys()));
  utils::RegisterCreate("core.sflogger.filelogger.v0", CreateLoggerFilePlugFunc, FileWriter(PlugLocalFileLogger::Keys()));
  utils::RegisterCreate("core.fatal.log.v0", CreatePlugFatalFileFunc, FileWriter(PlugFatalFile::Keys()));
  utils::RegisterCreate("core.subscriber.v0", CreateProjSubscriberFunc, utils::Reads(utils::ForOutsideDoors(), {}));
  utils::RegisterCreate(
      "core.shell.filelist.v0", CreateProjShellFileListFunc,
      utils::Reads(utils::OperatorOnlyWithPaths({{std::string(ProjShellFileList::kHomeKey), utils::PathClass::kServed}}),
                   ProjShellFileList::Keys()));
}
}  // namespace core
