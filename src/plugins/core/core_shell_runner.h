// The shell runner ("core.shellrunner", and its older twin "core.shellrunner.v0"): runs the shell
// command lines its configuration defines.
//
// Configuration:
//   "cache"       the named commands: an object whose members are entries named by their member
//                 names, or an array of entries named by their own "id"; an entry {"cmd-line": ...}
//                 replaces one of the same name, the others stay (the table only grows)
//   "cmd-line"    the start-up command; when not empty it runs at every configuration that
//                 carries it, "delay-secs" (>= 1) seconds later or at once
//   "wait-secs"   how long a request waits for its command (30 when not above 0); a request's
//                 own "wait-secs" above 0 takes its place
//   "max-runs"    the most runs under way at once (8 when not above 0); a request or start-up
//                 run past it is refused ("正在执行的命令数已达上限[8], 请稍后再试", 503 for a
//                 request) and starts nothing, while the runs already going keep going
//   "status-o"    (current type) the status channel's section; each start-up run reports on its
//                 "topic": the channel's report object with "cmd-line", "t" (Unix seconds),
//                 "step" (0 before the start, 1 success, -1 failure with "err", -2 a failure of
//                 the run itself with "err" and "callstack")
// Placeholders and date patterns in command lines are filled at each run.
//
// The action face (OnHttpDo) runs the command named by the query value "id" and waits for it at
// most the query's "wait-secs" seconds (the configured wait when not above 0): {"code":0} when it
// ended well, the envelope with 503 and the exit error when it failed in time, and
// {"code":-1,"errcode":202,"id":<name>,"msg":"[<name>] still running after <n> s; its end is
// logged"} when it still runs (it goes on; a failure is then logged as a warning, as every
// failed run is); {"code":-1,"errcode":404,"msg":"没有指定命令集合！"} with an empty table, the plain 503
// error "cmd is not found!" for an unknown name, 404 "[<id>] cmd-line is empty" for an entry
// without a command line. A request only chooses a configured command; none of its text ever
// becomes part of a command line.
//
// Every run is a child shell of a process group of its own (shell_jobs.h), waited for and reaped
// on a thread of its own; runs may overlap. Release (notify code 1) changes nothing: commands
// already running go on to their end (and are reaped), and a delayed start-up command, which
// the configuration files asked for, still runs at its time.
//
// The runner takes subscriptions (ISubscribe) so that channels may name it as a target; nothing
// is ever delivered to them.
//
// Threads: every member may be used from any thread.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>
#include <string_view>
#include <type_traits>
#include <variant>

#include "foundation/core/error.h"
#include "foundation/core/object.h"
#include "foundation/registry/object_caps.h"
#include "foundation/variant/variant.h"
#include "host/bases/plg_base.h"
#include "host/channels/inner_ex.h"
#include "host/plugs/plug_caps.h"
#include "http/http_faces.h"
#include "plugins/common/plugin_support.h"
#include "plugins/core/shell_jobs.h"
#include "runtime/hub/subscribe_caps.h"
#include "runtime/wheel/time_wheel.h"
#include "wrapper/super_value.h"

namespace plugins {

inline constexpr char kShellRunnerType[] = "core.shellrunner";
inline constexpr char kShellRunnerTypeV0[] = "core.shellrunner.v0";
inline constexpr utils::Duration kShellDefaultWait = 30 * utils::Second;
// The "errcode" of a request whose command still runs when its wait is over.
inline constexpr int kStillRunningCode = 202;

// The table of named commands and the runs of one shell runner, for both generations.
class ShellRunnerCore {
 public:
  using HooksFunc = std::function<ShellRunHooks(const std::string& line)>;

  explicit ShellRunnerCore(bool older) : older_(older) {}
  // The keys ReloadCommands reads; the current type reads "status-o" too (declared in
  // core_modules.cpp).
  static std::vector<utils::KeySetting> Keys(bool older);

  // "cache", then the start-up command ("cmd-line", "delay-secs") run with the hooks made by
  // startup for its expanded line.
  void ReloadCommands(const std::string& id, const wrapper::SuperValue& conf, const HooksFunc& startup);
  plgnet::HttpFaceResult OnHttpDo(const std::string& id, plgnet::PlgHttpRec& rec);
  // The command line of the named entry ("" when it has none); false when there is no entry.
  bool CommandLine(const std::string& name, std::string* line) const;
  size_t Running() const { return jobs_->Running(); }
  // The wheel on which delayed start-up commands wait (tests); the default wheel otherwise.
  void ConfigWheel(utils::TimeWheelRef wheel);

 private:
  std::string Expand(std::string_view line) const;
  static void StartRun(ShellJobs& jobs, const std::string& id, const std::string& line, ShellRunHooks hooks);

  const bool older_;
  const std::shared_ptr<ShellJobs> jobs_ = std::make_shared<ShellJobs>();
  std::atomic<utils::Duration> wait_{kShellDefaultWait};  // "wait-secs" of the configuration
  mutable std::mutex mu_;                                 // guards cmdCache and wheel_
  wrapper::SuperValue cmdCache;
  utils::TimeWheelRef wheel_;
};

// The hooks that log a run under category id: "准备执行命令:%s" before it, and the warning
// "执行命令(%s)异常:%s" after a failed start, or also after a failed end when exit_errors is set.
ShellRunHooks LoggedRunHooks(const std::string& id, const std::string& line, bool exit_errors);

// Subscriptions are taken and dropped; nothing is ever delivered to them.
class SubscriptionSink : public utils::ISubscribe, public utils::IUnSubscribe {
 public:
  void SubscribeChannel(const std::string&, const utils::Variant&, utils::SubscribeCallback) override {}
  bool UnsubscribeChannel(const std::string&, const utils::Variant&) override { return true; }
};

// The status channel of a current shell runner ("status-o"), made at its first configuration;
// the hooks of each start-up run report on it around the logged run.
class ShellRunStatus {
 public:
  void Reload(const utils::ObjectRef& owner, const wrapper::SuperValue& conf);
  ShellRunHooks StartupHooks(const std::string& id, const std::string& line) const;

 private:
  mutable std::mutex mu_;  // guards channel_
  std::shared_ptr<plgbase::InnerEx> channel_;
};

// The shell runner of either generation over its base: the current one (PlgBase) reports its
// start-up runs on its status channel and logs their failed ends too; the older one
// (PlainPlug) has no status channel and logs only failed starts.
template <class Base>
class ShellRunnerPlugin : public Base,
                          public SubscriptionSink,
                          public wrapper::IReloadConf,
                          public utils::IObjectNotify,
                          public plgnet::IHttpDo {
  static constexpr bool kOlder = std::is_same_v<Base, PlainPlug>;

 public:
  utils::Error ReloadConf(const wrapper::SuperValue& conf) override {
    const std::string id = PlugIdOf(*this);
    if constexpr (kOlder) {
      core_->ReloadCommands(id, conf,
                            [&id](const std::string& line) { return LoggedRunHooks(id, line, false); });
    } else {
      status_.Reload(this->shared_from_this(), conf.ValueByName(kStatusOKey));
      core_->ReloadCommands(id, conf,
                            [&](const std::string& line) { return status_.StartupHooks(id, line); });
    }
    return {};
  }
  utils::Result<utils::Variant> OnObjectNotify(const utils::Variant&, int code,
                                               const utils::Variant& data) override {
    return HandleNotify(code, data, [this](const wrapper::SuperValue& conf) { return ReloadConf(conf); }, {});
  }
  plgnet::HttpFaceResult OnHttpDo(plgnet::PlgHttpRec& rec) override {
    return core_->OnHttpDo(PlugIdOf(*this), rec);
  }

  ShellRunnerCore& Core() { return *core_; }

 private:
  const std::shared_ptr<ShellRunnerCore> core_ = std::make_shared<ShellRunnerCore>(kOlder);
  [[no_unique_address]] std::conditional_t<kOlder, std::monostate, ShellRunStatus> status_;
};

}  // namespace plugins

namespace plgcore {
using ProjShellRunner = plugins::ShellRunnerPlugin<plgbase::PlgBase>;
inline utils::Result<utils::ObjectRef> CreateProjShellRunnerFunc(const utils::VariantList& args) {
  return plugins::MakePlugin<ProjShellRunner>(args);
}
}  // namespace plgcore

namespace core {
using ProjShellRunner = plugins::ShellRunnerPlugin<plugins::PlainPlug>;
inline utils::Result<utils::ObjectRef> CreateProjShellRunnerFunc(const utils::VariantList& args) {
  return plugins::MakePlugin<ProjShellRunner>(args);
}
}  // namespace core
