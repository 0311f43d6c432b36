// plgbase: the loads of the start-up.
//
//   CmdLoad4Startup   declares the flag "plgs" (comma-separated plug-in types) on a flag set
//   LoadStartupPlgs   loads the built-in item "sys-monitor" (type "sys.linux.monitor", which no
//                     module registers: it leaves an empty holder), then one item per element of
//                     "plgs" (id and type the element, empty configuration; split at every ",",
//                     empty elements kept); a failed element is logged "加载插件异常:%s"
//                     (warning, "STATE"). Returns the number of elements loaded without error.
//   StartupByConfigs  loads every top-level file of a directory whose name ends in ".json"
//                     (case-sensitive), in name order; returns the number of plug-ins created.
//                     An item that fails is logged "加载[%s]创建插件出现异常:%s\n:配置:%s" and ends
//                     that file; a file that cannot be read or parsed "加载[%s]配置异常:%s";
//                     otherwise "加载插件:%d, 文件:%s". A missing directory loads and logs nothing.
//                     Each failure (a file, or the item that ended it) is also added to *failures.
#pragma once

#include <string>
#include <vector>

#include "foundation/config/flag_set.h"
#include "host/plugs/plug_config_file.h"

namespace plgbase {

inline constexpr char kPlugsDir[] = "plugs";

void CmdLoad4Startup(utils::FlagSet& set);
int LoadStartupPlgs();
int StartupByConfigs(const std::string& dir, std::vector<LoadFailure>* failures = nullptr);

// plgbase's flag pass is the foundation's.
using utils::TryFlagParse;

}  // namespace plgbase
