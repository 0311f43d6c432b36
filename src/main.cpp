// plghost: the plug-in host. Module initialisation runs first, as explicit calls in a fixed
// order; the host's main routine follows and idles for ever.
#include <algorithm>
#include <cstdio>
#include <iostream>
#include <string>
#include <vector>

#include "dbservice/dbservice_module.h"
#include "foundation/config/flag_set.h"
#include "foundation/log/logger.h"
#include "foundation/process/crash_handler.h"
#include "host/app/app_main.h"
#include "host/app/exit_signals.h"
#include "host/app/host_flags.h"
#include "platform/net/connection_budget.h"
#include "platform/os/malloc_arenas.h"
#include "platform/tls/client_context.h"
#include "plugins/plugin_modules.h"
#include "runtime/timers/memory_trim.h"

int main(int argc, char** argv) {
  // A crash reports its signal and call stack on standard error and ends the host with that signal.
  utils::InstallCrashHandler();
  platform::os::LimitMallocArenas();
  // Every listener's connection budget is a part of the descriptor limit (connection_budget.h).
  platform::net::RaiseDescriptorLimit();
  // Before any thread starts, so that only the watcher thread receives them.
  app::BlockExitSignals();
  // A console or pipe that has gone must not end the host: writes to it fail instead.
  app::IgnoreOutputSignals();
  utils::SetCommandLineArgs(argc, argv);
  app::DeclareHostFlags();
  // -h, -help and --help print the flags, -V and --version the version; both start nothing.
  const app::CommandLineCheck check =
      app::CheckCommandLine(std::vector<std::string>(argv + std::min(argc, 1), argv + argc));
  if (check.help) {
    app::PrintHostUsage(argc > 0 ? argv[0] : "plghost", std::cout);
    return 0;
  }
  if (check.version) {
    app::PrintHostVersion(std::cout);
    return 0;
  }
  // A device without a trust store refuses every TLS peer: the log says where the search looked.
  platform::tls::SetNoticeHandler([](const std::string& notice) { utils::AppLog()->Warnf("%s", notice); });

  // Module initialisation: the host's modules, then the plug-in modules' creators.
  plugins::RegisterAllModules();
  plgdb::RegisterModule();
  // What a burst of peers took goes back to the system once they have gone (malloc_arenas.h).
  utils::StartMemoryTrim();

  const utils::Error err = app::Main();
  std::fprintf(stderr, "%s\n", err.Text().c_str());
  return 1;
}
