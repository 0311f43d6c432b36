// The shell runner ("core.shellrunner", and its older twin "core.shellrunner.v0"): runs the shell
// command lines its configuration defines.
//
// Configuration:
//   "cache"       the named commands: an object whose members are entries named by their member
//                 names, or an array of entries named by their own "id"; an entry {"cmd-line": ...}
//                 replaces one of the same name, the others stay (the table only grows)
//   "cmd-line"    the start-up command; when not empty it runs at every configuration that
//                 carries it, "delay-secs" (>= 1) seconds later or at once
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
// most "wait-secs" seconds (30 when not above 0): {"code":0} when it ended well or still runs
// (a later failure is only logged), the envelope with 503 and the exit error when it failed in
// time; {"code":-1,"errcode":404,"msg":"没有指定命令集合！"} with an empty table, the plain 503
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
#include <string_view>

#include "foundation/error.h"
#include "foundation/object.h"
#include "foundation/object_caps.h"
#include "foundation/variant.h"
#include "host/inner_ex.h"
#include "host/plg_base.h"
#include "host/plug_caps.h"
#include "plugins/common/plugin_support.h"
#include "plugins/core/shell_jobs.h"
#include "runtime/subscribe_caps.h"
#include "runtime/time_wheel.h"
#include "http/http_faces.h"
#include "wrapper/super_value.h"

namespace plugins {

inline constexpr char kShellRunnerType[] = "core.shellrunner";
inline constexpr char kShellRunnerTypeV0[] = "core.shellrunner.v0";

// The table of named commands and the runs of one shell runner, for both generations.
class ShellRunnerCore {
 public:
  using HooksFunc = std::function<ShellRunHooks(const std::string& line)>;

  explicit ShellRunnerCore(bool older) : older_(older) {}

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
  mutable std::mutex mu_;  // guards cmdCache and wheel_
  wrapper::SuperValue cmdCache;
  utils::TimeWheelRef wheel_;
};

// The hooks that log a run under category id: "准备执行命令:%s" before it, and
// "执行命令(%s)异常:%s" after a failed start, or also after a failed end when exit_errors is set.
ShellRunHooks LoggedRunHooks(const std::string& id, const std::string& line, bool exit_errors);

// Subscriptions are taken and dropped; nothing is ever delivered to them.
class SubscriptionSink : public utils::ISubscribe, public utils::IUnSubscribe {
 public:
  void SubscribeChannel(const std::string&, const utils::Variant&, utils::SubscribeCallback) override {}
  bool UnsubscribeChannel(const std::string&, const utils::Variant&) override { return true; }
};

}  // namespace plugins

namespace plgcore {

class ProjShellRunner : public plgbase::PlgBase,
                        public plugins::SubscriptionSink,
                        public wrapper::IReloadConf,
                        public utils::IObjectNotify,
                        public plgnet::IHttpDo {
 public:
  utils::Error ReloadConf(const wrapper::SuperValue& conf) override;
  utils::Result<utils::Variant> OnObjectNotify(const utils::Variant& sender, int code,
                                               const utils::Variant& data) override;
  plgnet::HttpFaceResult OnHttpDo(plgnet::PlgHttpRec& rec) override { return core_->OnHttpDo(GetPlugID(), rec); }

  plugins::ShellRunnerCore& Core() { return *core_; }
  // The status channel; null before the first configuration.
  std::shared_ptr<plgbase::InnerEx> StatusChannel() const;

 private:
  // The hooks of a start-up run: status records around the logged run.
  plugins::ShellRunHooks StartupHooks(const std::string& line);

  const std::shared_ptr<plugins::ShellRunnerCore> core_ = std::make_shared<plugins::ShellRunnerCore>(false);
  mutable std::mutex mu_;  // guards status_o
  std::shared_ptr<plgbase::InnerEx> status_o;
};

inline utils::Result<utils::ObjectRef> CreateProjShellRunnerFunc(const utils::VariantList& args) {
  return plugins::MakePlugin<ProjShellRunner>(args);
}

}  // namespace plgcore

namespace core {

class ProjShellRunner : public plugins::PlainPlug,
                        public plugins::SubscriptionSink,
                        public wrapper::IReloadConf,
                        public utils::IObjectNotify,
                        public plgnet::IHttpDo {
 public:
  utils::Error ReloadConf(const wrapper::SuperValue& conf) override;
  utils::Result<utils::Variant> OnObjectNotify(const utils::Variant& sender, int code,
                                               const utils::Variant& data) override;
  plgnet::HttpFaceResult OnHttpDo(plgnet::PlgHttpRec& rec) override { return core_->OnHttpDo(GetPlugID(), rec); }

  plugins::ShellRunnerCore& Core() { return *core_; }

 private:
  const std::shared_ptr<plugins::ShellRunnerCore> core_ = std::make_shared<plugins::ShellRunnerCore>(true);
};

inline utils::Result<utils::ObjectRef> CreateProjShellRunnerFunc(const utils::VariantList& args) {
  return plugins::MakePlugin<ProjShellRunner>(args);
}

}  // namespace core
