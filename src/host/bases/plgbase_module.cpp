#include "host/bases/plgbase_module.h"

#include "foundation/registry/create_factory.h"
#include "host/bases/file_loader.h"
#include "host/facts/build_info.h"
#include "host/plugs/plug_change_log.h"
#include "host/plugs/plug_registry.h"

namespace plgbase {

void RegisterModule() {
  Plugs();
  PlugEventCenter();
  PlugChangeLog();
  AppName();
  AppRoot();
  // It reads nothing of its configuration.
  utils::RegisterCreate(kFileLoaderType, CreatePlgFileLoaderFunc, utils::Reads(utils::OperatorOnly(), {}));
}

}  // namespace plgbase
