// plgbase: loading plug-in items from JSON files.
//
//   CheckReloadPlgFromFileEx     reads and parses the file, then CheckReloadPlgFromJSON
//   CheckReloadPlgFormFile       the configuration file: a top-level array, or the "list" of a
//                                top-level object, its items in order up to the first that fails
//                                (logged "创建插件异常:%s, 配置:%s" at debug level, "plugs"; its id
//                                goes to *failed_id); an object without "list" loads nothing
//                                ("无法找到列表"); a read or parse error is logged
//                                "config file(%s) parse err:%s" (warning, "STATE")
//   GetStartupConfigFile         the factory variable "startup.config-file"
//   CheckReloadPlugFromJSONFile  CheckReloadPlgFormFile of GetStartupConfigFile, else of the one
//                                program argument when it names an existing file; a failure
//                                is also described in *failure
// An empty file name gives "没有指定配置文件".
//
// A configuration file that is already being loaded by this thread (it names itself through a
// file-loader item) is not loaded again: the nested load is skipped with a warning, so the file
// cannot reload itself without end.
#pragma once

#include <string>

#include "foundation/core/error.h"
#include "host/plugs/conf_check.h"
#include "host/plugs/plug_items.h"

namespace plgbase {

// A load of a file that failed, as a reload reports it: the file, the id of the item that
// failed ("" when the file itself was not read, parsed or found), the error's text.
struct LoadFailure {
  std::string file;
  std::string id;
  std::string err;
};

// A load round of this thread: the start, or one "/sys/reload" (rounds inside a round are part
// of it). Within a round the configuration file is loaded once: a file loader configured later
// in the same round (the start-up pass or "/sys/reload" loaded the file, then plugs/ configures
// the loader) finds it loaded and does not load it again, so each item of the file loads once.
// A round is also one of the configuration check (host/plugs/conf_check.h): the targets its items
// name are looked up when it ends.
class ConfigLoadRound {
 public:
  ConfigLoadRound();
  ~ConfigLoadRound();
  ConfigLoadRound(const ConfigLoadRound&) = delete;
  ConfigLoadRound& operator=(const ConfigLoadRound&) = delete;

 private:
  ConfCheckRound checks_;
};

// Whether CheckReloadPlgFormFile loaded the file in this thread's current round (false outside
// a round).
bool LoadedInThisRound(const std::string& name);

PlugListResult CheckReloadPlgFromFileEx(const std::string& name, const PlugItemFunc& fn);
utils::Error CheckReloadPlgFormFile(const std::string& name, std::string* failed_id = nullptr);
std::string GetStartupConfigFile();
utils::Error CheckReloadPlugFromJSONFile(LoadFailure* failure = nullptr);

}  // namespace plgbase
