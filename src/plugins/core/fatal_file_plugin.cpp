#include "plugins/core/fatal_file_plugin.h"

#include <mutex>

#include "foundation/core/locked_field.h"
#include "foundation/files/files.h"
#include "foundation/log/logger.h"
#include "foundation/process/fatal_rec.h"
#include "host/placeholders/placeholders.h"
#include "plugins/common/plugin_support.h"
#include "plugins/core/logger_plugin_conf.h"

namespace plugins {

using utils::Error;
using wrapper::SuperValue;

namespace {

// The process-wide state of one generation.
struct FatalState {
  std::mutex mu;          // guards the fields and serialises configuration and release
  uint32_t instance = 0;  // serial of the single instance; 0 before the first configuration
  std::string name;       // the current fatal-output file name
  bool on = false;        // whether this generation's redirection is in force
};

template <bool kOlder>
FatalState& State() {
  static FatalState state;
  return state;
}

}  // namespace

template <bool kOlder>
std::vector<utils::KeySetting> FatalFile<kOlder>::Keys() {
  return {{std::string(kFileNameKey), utils::SettingKind::kText}};
}

template <bool kOlder>
Error FatalFile<kOlder>::ReloadConf(const SuperValue& conf) {
  FatalState& state = State<kOlder>();
  std::lock_guard lock(state.mu);
  if (state.instance == 0) state.instance = serial_;
  if (state.instance != serial_) return Error::New("PlugFatalFile插件只能创建一个");
  const std::string configured = conf.AsString(kFileNameKey, "NONE");
  if (configured == "NONE") return {};
  const std::string name = plgbase::ReplacePlaceholderForFileName(configured);
  if (name == state.name) return {};
  state.name = name;
  if (state.on) {
    (void)utils::DeferFatalRec();  // off already when another caller undid it: nothing to report
    state.on = false;
  }
  const std::string logType = kOlder ? std::string("STATE") : plugId_;
  if (name.empty()) {
    utils::AppLog()->InfoTypef(logType, "关闭FatalLog");
    return {};
  }
  (void)utils::ForceCreateFilePath(name);  // a missing folder shows as SetFatalRec's open error
  if (Error err = utils::SetFatalRec(name)) {
    // Reported rather than announced as on; forgetting the name lets a later configuration retry.
    state.name.clear();
    utils::AppLog()->WarnTypef(logType, "开启FatalLog失败:%s, %s", name, err.Text());
    return {};
  }
  state.on = true;
  utils::AppLog()->InfoTypef(logType, "开启FatalLog:%s", name);
  return {};
}

template <bool kOlder>
utils::Result<utils::Variant> FatalFile<kOlder>::OnObjectNotify(const utils::Variant&, int code,
                                                               const utils::Variant& data) {
  return HandleLoggerNotify(
      code, data, [this](const SuperValue& conf) { return ReloadConf(conf); }, [this] { Release(); });
}

template <bool kOlder>
void FatalFile<kOlder>::Release() {
  FatalState& state = State<kOlder>();
  std::lock_guard lock(state.mu);
  // Only the instance that redirected may undo it; a refused second plug-in leaves it alone.
  if (state.instance != serial_ || !state.on) return;
  (void)utils::DeferFatalRec();
  state.on = false;
}

template <bool kOlder>
std::string FatalFile<kOlder>::CurrentFileName() {
  FatalState& state = State<kOlder>();
  return utils::ReadLocked(state.mu, state.name);
}

template class FatalFile<false>;
template class FatalFile<true>;

}  // namespace plugins

namespace plgcore {
utils::Result<utils::ObjectRef> CreatePlugFatalFileFunc(const utils::VariantList& args) {
  return plugins::MakePlugin<PlugFatalFile>(args);
}
}  // namespace plgcore

namespace core {
utils::Result<utils::ObjectRef> CreatePlugFatalFileFunc(const utils::VariantList& args) {
  return plugins::MakePlugin<PlugFatalFile>(args);
}
}  // namespace core
