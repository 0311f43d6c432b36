#include "host/plugs/plug_config_file.h"

#include <filesystem>
#include <set>

#include "foundation/config/flag_set.h"
#include "foundation/files/files.h"
#include "foundation/log/logger.h"
#include "host/placeholders/placeholders.h"

namespace plgbase {
namespace {

utils::Error NoConfigFile() { return utils::Error::New("没有指定配置文件"); }

// A file's absolute, normalised path: one file named two ways is one file.
std::string FileKey(const std::string& name) {
  std::error_code ec;
  return std::filesystem::absolute(name, ec).lexically_normal().string();
}

// The load round of this thread: how many rounds are open, and the files loaded in the
// outermost one.
struct Round {
  int depth = 0;
  std::set<std::string> loaded;
};

Round& ThisRound() {
  thread_local Round round;
  return round;
}

// The configuration files this thread is loading, by FileKey.
class FileLoadScope {
 public:
  explicit FileLoadScope(const std::string& name) : key_(FileKey(name)) {
    entered_ = Loading().insert(key_).second;
  }
  const std::string& Key() const { return key_; }
  ~FileLoadScope() {
    if (entered_) Loading().erase(key_);
  }
  FileLoadScope(const FileLoadScope&) = delete;
  FileLoadScope& operator=(const FileLoadScope&) = delete;
  bool Nested() const { return !entered_; }

 private:
  static std::set<std::string>& Loading() {
    thread_local std::set<std::string> files;
    return files;
  }
  std::string key_;
  bool entered_ = false;
};

// An array's items one by one (a file is the operator's: the item policy refuses none of them,
// so item by item loads what the array as one batch would), up to the first that fails, whose
// id goes to *failed_id; anything else as one item.
utils::Error LoadFileItems(const wrapper::SuperValue& items, std::string* failed_id) {
  utils::Error err;
  const auto load = [&](const wrapper::SuperValue& item) {
    err = ReloadPlgFromJSON(item, ItemSource{}).err;
    if (err && failed_id != nullptr) *failed_id = item.AsString("id");
    return !err;
  };
  if (!items.IsArray()) {
    load(items);
    return err;
  }
  items.Range([&](std::string_view, const wrapper::SuperValue& item) {
    if (load(item)) return true;
    utils::AppLog()->DebugTypef("plugs", "创建插件异常:%s, 配置:%s", err.Text(), ItemText(item));
    return false;
  });
  return err;
}

}  // namespace

PlugListResult CheckReloadPlgFromFileEx(const std::string& name, const PlugItemFunc& fn) {
  if (name.empty()) return {0, 0, NoConfigFile()};
  auto [value, err] = wrapper::NewSVFromFile(name);
  if (err) return {0, 0, err};
  return CheckReloadPlgFromJSON(value, fn);
}

utils::Error CheckReloadPlgFormFile(const std::string& name, std::string* failed_id) {
  if (name.empty()) return NoConfigFile();
  FileLoadScope scope(name);
  // Guards against a file that loads itself again through a file-loader item.
  if (scope.Nested()) {
    utils::AppLog()->WarnTypef("STATE", "config file(%s) is being loaded already, nested load skipped", name);
    return {};
  }
  if (ThisRound().depth > 0) ThisRound().loaded.insert(scope.Key());
  auto [value, err] = wrapper::NewSVFromFile(name);
  if (err) {
    utils::AppLog()->WarnTypef("STATE", "config file(%s) parse err:%s", name, err.Text());
    return err;
  }
  if (value.IsArray()) return LoadFileItems(value, failed_id);
  const wrapper::SuperValue list = value.ValueByName("list");
  if (!list) return utils::Error::New("无法找到列表");
  return LoadFileItems(list, failed_id);
}

ConfigLoadRound::ConfigLoadRound() { ++ThisRound().depth; }

ConfigLoadRound::~ConfigLoadRound() {
  if (--ThisRound().depth == 0) ThisRound().loaded.clear();
}

bool LoadedInThisRound(const std::string& name) {
  const Round& round = ThisRound();
  return round.depth > 0 && round.loaded.contains(FileKey(name));
}

std::string GetStartupConfigFile() { return FactoryVarText(kVarConfigFile); }

utils::Error CheckReloadPlugFromJSONFile(LoadFailure* failure) {
  std::string file = GetStartupConfigFile();
  if (file.empty()) {
    const std::vector<std::string> args = utils::CommandLineArgs();
    if (args.size() == 2 && utils::FileIsExists(args[1])) file = args[1];
  }
  std::string failed_id;
  const utils::Error err = file.empty() ? NoConfigFile() : CheckReloadPlgFormFile(file, &failed_id);
  if (err && failure != nullptr) *failure = {file, failed_id, err.Text()};
  return err;
}

}  // namespace plgbase
