#include "plugins/core/core_modules.h"

#include "foundation/create_factory.h"
#include "plugins/core/core_cmd_plugin.h"
#include "plugins/core/core_iochannel_plugin.h"
#include "plugins/core/core_notify_plugin.h"
#include "plugins/core/core_shell_filelist.h"
#include "plugins/core/core_shell_runner.h"
#include "plugins/core/core_subscriber_plugin.h"
#include "plugins/core/fatal_file_plugin.h"
#include "plugins/core/local_file_logger_plugin.h"
#include "plugins/core/logger_net_plugin.h"

namespace plgcore {
void RegisterModule() {
  utils::RegisterCreate("core.iochannel", CreateCoreIOChanellPluginFunc);
  utils::RegisterCreate("core.notify", CreateProjNotifyPlugFunc);
  utils::RegisterCreate("core.cmd", CreateCoreCmdCltPlugFunc);
  utils::RegisterCreate("core.subscriber", CreatePlgCoreSubscriberFunc);
  utils::RegisterCreate("core.sflogger.filelogger", CreateLoggerFilePlugFunc);
  utils::RegisterCreate("core.fatal.log", CreatePlugFatalFileFunc);
  utils::RegisterCreate(plugins::kShellRunnerType, CreateProjShellRunnerFunc);
}
}  // namespace plgcore

namespace core {
void RegisterModule() {
  utils::RegisterCreate("core.iochannel.v0", CreateCoreIOChanellPluginFunc);
  utils::RegisterCreate("core.notify.v0", CreateProjNotifyPlugFunc);
  utils::RegisterCreate("core.cmd.v0", CreateCoreCmdCltPlugFunc);
  utils::RegisterCreate(plugins::kShellRunnerTypeV0, CreateProjShellRunnerFunc);
  utils::RegisterCreate("core.sflogger.netlogger", CreateLoggerNetPlugFunc);
  utils::RegisterCreate("core.sflogger.filelogger.v0", CreateLoggerFilePlugFunc);
  utils::RegisterCreate("core.fatal.log.v0", CreatePlugFatalFileFunc);
  utils::RegisterCreate("core.subscriber.v0", CreateProjSubscriberFunc);
  utils::RegisterCreate("core.shell.filelist.v0", CreateProjShellFileListFunc);
}
}  // namespace core
