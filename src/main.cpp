// plghost: the plug-in host. Module initialisation runs first, as explicit calls in a fixed
// order; the host's main routine follows and idles for ever.
#include <cstdio>

#include "foundation/flag_set.h"
#include "host/app_main.h"
#include "host/exit_signals.h"
#include "host/plgbase_module.h"
#include "host/plgbasev0_funcs.h"
#include "plugins/core/core_modules.h"
#include "plugins/net/net_modules.h"

int main(int argc, char** argv) {
  // Before any thread starts, so that only the watcher thread receives them.
  app::BlockExitSignals();
  utils::SetCommandLineArgs(argc, argv);

  // Module initialisation. The plug-in modules register their creators after plgbase.
  plgbase::RegisterModule();
  plgbasev0::RegisterModule();
  plgcore::RegisterModule();
  core::RegisterModule();
  plgnet::RegisterModule();
  net::RegisterModule();

  const utils::Error err = app::Main();
  std::fprintf(stderr, "%s\n", err.Text().c_str());
  return 1;
}
