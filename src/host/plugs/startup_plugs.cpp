#include "host/plugs/startup_plugs.h"

#include <unistd.h>

#include <algorithm>
#include <memory>
#include <mutex>
#include <vector>

#include "foundation/files/files.h"
#include "foundation/log/logger.h"
#include "foundation/text/strings.h"
#include "foundation/variant/sprintf.h"
#include "host/plugs/plug_config_file.h"
#include "host/plugs/plug_items.h"

namespace plgbase {
namespace {

constexpr char kMonitorItem[] = R"({"id":"sys-monitor","type":"sys.linux.monitor","conf":{}})";
constexpr char kPlgsItemTemplate[] = R"({"id":"$plg-type$","type":"$plg-type$","conf":{}})";

struct PlgsFlag {
  std::mutex mu;
  std::shared_ptr<std::string> text = std::make_shared<std::string>();
};

PlgsFlag& Plgs() {
  static PlgsFlag flag;
  return flag;
}

std::string PlgsText() {
  std::lock_guard lock(Plgs().mu);
  return *Plgs().text;
}

bool HasJsonSuffix(const std::string& name) {
  constexpr std::string_view kSuffix = ".json";
  return name.size() >= kSuffix.size() && name.compare(name.size() - kSuffix.size(), kSuffix.size(), kSuffix) == 0;
}

// The working directory, for the line that says plugs/ is not there.
std::string WorkDirText() {
  char buf[4096];
  return ::getcwd(buf, sizeof buf) == nullptr ? std::string("the working directory") : std::string(buf);
}

}  // namespace

void CmdLoad4Startup(utils::FlagSet& set) {
  auto text = set.String("plgs", "", "");
  std::lock_guard lock(Plgs().mu);
  Plgs().text = std::move(text);
}

int LoadStartupPlgs() {
  PlgCheckReloadFromJSONStr(kMonitorItem);
  const std::string plgs = PlgsText();
  if (plgs.empty()) return 0;
  int n = 0;
  std::string_view rest = plgs;
  for (;;) {
    const size_t comma = rest.find(',');
    const std::string_view type = rest.substr(0, comma);
    const PlugLoadResult r = PlgCheckReloadFromJSONStr(utils::ReplaceAll(kPlgsItemTemplate, "$plg-type$", type));
    if (r.err) {
      utils::AppLog()->WarnTypef("STATE", "加载插件异常:%s", r.err.Text());
    } else {
      ++n;
    }
    if (comma == std::string_view::npos) break;
    rest.remove_prefix(comma + 1);
  }
  return n;
}

int StartupByConfigs(const std::string& dir, std::vector<LoadFailure>* failures) {
  auto [entries, err] = utils::ReadDir(dir);
  if (err) {
    // A host started in the wrong directory loads nothing from it: said, not left to be guessed.
    const bool missing = !utils::FileIsExists(dir);
    utils::AppLog()->WarnTypef("STATE", "%s",
                               missing ? utils::Sprintf("no %s/ directory in %s: no item is loaded from it", dir,
                                                        WorkDirText())
                                       : utils::Sprintf("%s/ not read: %s: no item is loaded from it", dir, err.Text()));
    return 0;
  }
  std::sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) { return a.name < b.name; });
  int total = 0;
  for (const utils::DirEntry& entry : entries) {
    if (!HasJsonSuffix(entry.name)) continue;
    const std::string path = dir + "/" + entry.name;
    const PlugListResult r = CheckReloadPlgFromFileEx(
        path, [&](const utils::ObjectRef&, const wrapper::SuperValue& item, int, const utils::Error& item_err) {
          if (!item_err) return true;
          utils::AppLog()->WarnTypef("STATE", "加载[%s]创建插件出现异常:%s\n:配置:%s", path, item_err.Text(), ItemText(item));
          if (failures != nullptr) failures->push_back({path, item.AsString("id"), item_err.Text()});
          return false;
        });
    if (r.err) {
      utils::AppLog()->WarnTypef("STATE", "加载[%s]配置异常:%s", path, r.err.Text());
      if (failures != nullptr) failures->push_back({path, "", r.err.Text()});
    } else {
      utils::AppLog()->InfoTypef("STATE", "加载插件:%d, 文件:%s", r.count, path);
      total += r.count;
    }
  }
  return total;
}

}  // namespace plgbase
