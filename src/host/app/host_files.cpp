#include "host/app/host_files.h"

#include <memory>
#include <string>

#include "foundation/config/flag_set.h"
#include "foundation/files/paths.h"
#include "foundation/files/write_gate.h"
#include "host/app/workdir_lock.h"
#include "host/plugs/startup_plugs.h"

namespace plgbase {

void KeepTheHostsFiles() {
  std::shared_ptr<std::string> config_file, uuid_file;
  utils::TryFlagParse([&](utils::FlagSet& set) {
    config_file = set.String("config-file", "", "");
    uuid_file = set.String("uuidfile", "", "");
  });
  using utils::KeptKind;
  utils::KeepHostFileForever(KeptKind::kDir, kPlugsDir, "plug-in directory");
  utils::KeepHostFileForever(KeptKind::kFile, *config_file, "configuration file");
  utils::KeepHostFileForever(KeptKind::kFile, utils::ExecuteFileDir() + "/log.xml", "log configuration");
  utils::KeepHostFileForever(KeptKind::kFile, "log.xml", "log configuration");
  utils::KeepHostFileForever(KeptKind::kDir, utils::LogDir, "log directory");
  utils::KeepHostFileForever(KeptKind::kFile, *uuid_file, "identity file");
  utils::KeepHostFileForever(KeptKind::kFile, "/proc/self/exe", "executable");
  // A file put in its place would let a second host start in this directory.
  utils::KeepHostFileForever(KeptKind::kFile, app::kWorkDirLockFile, "working-directory lock");
}

}  // namespace plgbase
