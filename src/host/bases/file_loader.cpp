#include "host/bases/file_loader.h"

#include <memory>

#include "foundation/config/flag_set.h"
#include "foundation/log/logger.h"
#include "host/placeholders/placeholders.h"
#include "host/plugs/plug_config_file.h"

namespace plgbase {

utils::Error PlgFileLoader::ReloadConf(const wrapper::SuperValue&) {
  std::shared_ptr<std::string> file;
  utils::TryFlagParse(
      [&](utils::FlagSet& set) { file = set.String("config-file", "", "config-file=app.config.json"); });
  if (file->empty()) return {};
  if (LoadedInThisRound(*file)) {
    utils::AppLog()->InfoTypef(
        "STATE", "config file(%s) already loaded in this start or reload: not loaded again", *file);
  } else {
    CheckReloadPlgFormFile(*file);
  }
  StoreFactoryVarText(kVarConfigFile, *file);
  return {};
}

utils::Result<utils::ObjectRef> CreatePlgFileLoaderFunc(const utils::VariantList& args) {
  auto loader = std::make_shared<PlgFileLoader>();
  if (!args.empty()) {
    if (const std::string* id = args.front().Get<std::string>()) loader->SetPlugID(*id);
  }
  loader->CheckDNA();
  return {loader, {}};
}

}  // namespace plgbase
