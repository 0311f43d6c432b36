// plgbase: the file-loader plug-in "plg.fileloader". Every configuration of it (whatever its
// content) loads the configuration file named by the program's flag "config-file" with
// CheckReloadPlgFormFile, and then stores that name as the factory variable
// "startup.config-file" (so "$configfile$" is still empty while its first load runs). Within a
// load round in which the file was loaded already (the start, or a "/sys/reload", see
// ConfigLoadRound) it is not loaded again: an info line (type "STATE") says so.
#pragma once

#include "foundation/core/error.h"
#include "foundation/variant/variant.h"
#include "host/bases/plg_base.h"
#include "wrapper/super_value.h"

namespace plgbase {

inline constexpr char kFileLoaderType[] = "plg.fileloader";

class PlgFileLoader : public PlgBase, public wrapper::IReloadConf {
 public:
  // Always success: a failed load is logged by the loader path.
  utils::Error ReloadConf(const wrapper::SuperValue& conf) override;
};

// A new loader; a first argument that is a text becomes its id. The object number is drawn at once.
utils::Result<utils::ObjectRef> CreatePlgFileLoaderFunc(const utils::VariantList& args);

}  // namespace plgbase
