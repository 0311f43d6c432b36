#include "plugins/plugin_modules.h"

#include "host/bases/plgbase_module.h"
#include "host/bases/plgbasev0_funcs.h"
#include "plugins/core/core_modules.h"
#include "plugins/device/device_modules.h"
#include "plugins/net/net_modules.h"

namespace plugins {

void RegisterAllModules() {
  plgbase::RegisterModule();
  plgbasev0::RegisterModule();
  plgcore::RegisterModule();
  core::RegisterModule();
  plgnet::RegisterModule();
  net::RegisterModule();
  tarq::RegisterModule();
}

}  // namespace plugins
