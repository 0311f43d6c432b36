#include "plugins/core/core_modules.h"

#include "foundation/registry/create_factory.h"
#include "plugins/core/core_cmd_plugin.h"
#include "plugins/core/core_iochannel_plugin.h"
#include "plugins/core/core_notify_plugin.h"
#include "plugins/core/core_shell_filelist.h"
#include "plugins/core/core_shell_runner.h"
#include "plugins/core/core_subscriber_plugin.h"
#include "plugins/core/fatal_file_plugin.h"
#include "plugins/core/local_file_logger_plugin.h"
#include "plugins/core/logger_net_plugin.h"

// The channels, subscribers and notifiers only move data: the outside doors may configure them.
// Command receivers (items from a topic of their configuration), shell runners, file writers and
// log shippers are the operator's.

namespace {

// The files the loggers write are the host's own: kept out of reach of writes requests ask for.
utils::CreatorDeclaration FileWriter() {
  return utils::OperatorOnlyWithPaths({{"filename", utils::PathClass::kKept}});
}

}  // namespace
namespace plgcore {
void RegisterModule() {
  utils::RegisterCreate("core.iochannel", CreateCoreIOChanellPluginFunc, utils::ForOutsideDoors());
  utils::RegisterCreate("core.notify", CreateProjNotifyPlugFunc, utils::ForOutsideDoors());
  utils::RegisterCreate("core.cmd", CreateCoreCmdCltPlugFunc, utils::OperatorOnly());
  utils::RegisterCreate("core.subscriber", CreatePlgCoreSubscriberFunc, utils::ForOutsideDoors());
  utils::RegisterCreate("core.sflogger.filelogger", CreateLoggerFilePlugFunc, FileWriter());
  utils::RegisterCreate("core.fatal.log", CreatePlugFatalFileFunc, FileWriter());
  utils::RegisterCreate(plugins::kShellRunnerType, CreateProjShellRunnerFunc, utils::OperatorOnly());
}
}  // namespace plgcore

namespace core {
void RegisterModule() {
  utils::RegisterCreate("core.iochannel.v0", CreateCoreIOChanellPluginFunc, utils::ForOutsideDoors());
  utils::RegisterCreate("core.notify.v0", CreateProjNotifyPlugFunc, utils::ForOutsideDoors());
  utils::RegisterCreate("core.cmd.v0", CreateCoreCmdCltPlugFunc, utils::OperatorOnly());
  utils::RegisterCreate(plugins::kShellRunnerTypeV0, CreateProjShellRunnerFunc, utils::OperatorOnly());
  utils::RegisterCreate("core.sflogger.netlogger", CreateLoggerNetPlugFunc,
                        utils::OperatorOnlyWithPeers({{"url", utils::PeerForm::kUrl, ""}}));
  utils::RegisterCreate("core.sflogger.filelogger.v0", CreateLoggerFilePlugFunc, FileWriter());
  utils::RegisterCreate("core.fatal.log.v0", CreatePlugFatalFileFunc, FileWriter());
  utils::RegisterCreate("core.subscriber.v0", CreateProjSubscriberFunc, utils::ForOutsideDoors());
  utils::RegisterCreate("core.shell.filelist.v0", CreateProjShellFileListFunc,
                        utils::OperatorOnlyWithPaths({{"home", utils::PathClass::kServed}}));
}
}  // namespace core
