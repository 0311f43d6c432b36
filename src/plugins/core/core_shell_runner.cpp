#include "plugins/core/core_shell_runner.h"

#include <algorithm>
#include <chrono>
#include <utility>

#include "foundation/config/config_duration.h"
#include "foundation/core/locked_field.h"
#include "foundation/log/logger.h"
#include "foundation/text/secret_text.h"
#include "foundation/variant/sprintf.h"
#include "host/bases/plgbasev0_funcs.h"
#include "host/placeholders/placeholders.h"
#include "platform/http/error_reply.h"
#include "runtime/timers/default_time_wheel.h"

namespace plugins {

using utils::Error;
using utils::Variant;
using wrapper::SuperValue;

ShellRunHooks LoggedRunHooks(const std::string& id, const std::string& line, bool exit_errors) {
  // Command lines may carry passwords (URLs, key=value pairs); the log shows them masked.
  const std::string shown = utils::MaskSecretText(line);
  ShellRunHooks hooks;
  hooks.before = [id, shown] { utils::AppLog()->InfoTypef(id, "准备执行命令:%s", shown); };
  hooks.after = [id, shown, exit_errors](const ShellRunEnd& end) {
    // A warning: the failure of a command may come after its request was answered.
    if (end.err && (exit_errors || !end.started)) {
      utils::AppLog()->WarnTypef(id, "执行命令(%s)异常:%s", shown, end.err.Text());
    }
  };
  return hooks;
}

void ShellRunnerCore::ConfigWheel(utils::TimeWheelRef wheel) {
  utils::WriteLocked(mu_, wheel_, std::move(wheel));
}

std::string ShellRunnerCore::Expand(std::string_view line) const {
  const auto& expand = plgbasev0::Funcs().ReplacePlaceholderForFileNameFunc;
  return older_ && expand ? expand(line) : plgbase::ReplacePlaceholderForFileName(line);
}

namespace {
constexpr std::string_view kShellMaxRunsKey = "max-runs";
constexpr std::string_view kShellWaitSecsKey = "wait-secs";
constexpr std::string_view kShellCacheKey = "cache";
constexpr std::string_view kShellCmdLineKey = "cmd-line";
constexpr std::string_view kShellDelaySecsKey = "delay-secs";
}  // namespace

bool ShellRunnerCore::CommandLine(const std::string& name, std::string* line) const {
  std::lock_guard lock(mu_);
  const SuperValue entry = cmdCache ? cmdCache.ValueByName(name) : SuperValue();
  if (!entry) return false;
  *line = entry.AsString(kShellCmdLineKey);
  return true;
}

std::vector<utils::KeySetting> ShellRunnerCore::Keys(bool older) {
  std::vector<utils::KeySetting> keys = {{std::string(kShellMaxRunsKey), utils::SettingKind::kInteger},
                                         {std::string(kShellWaitSecsKey), utils::SettingKind::kSeconds},
                                         // named commands: an object of them, or a list of {"id", ...}
                                         {std::string(kShellCacheKey), utils::SettingKind::kAny},
                                         {std::string(kShellCmdLineKey), utils::SettingKind::kText},
                                         {std::string(kShellDelaySecsKey), utils::SettingKind::kSeconds}};
  if (!older) keys.push_back({std::string(kStatusOKey), utils::SettingKind::kChannel});
  return keys;
}

void ShellRunnerCore::ReloadCommands(const std::string& id, const SuperValue& conf,
                                     const HooksFunc& startup) {
  if (conf.Exists(kShellMaxRunsKey))
    jobs_->SetMaxRuns(static_cast<int>(std::clamp<int64_t>(conf.AsInt64(kShellMaxRunsKey), 0, 1 << 20)));
  if (conf.Exists(kShellWaitSecsKey)) {
    const utils::Duration wait =
        utils::ConfigDuration(conf.AsInt64(kShellWaitSecsKey), utils::Second, kShellWaitSecsKey, id);
    wait_.store(wait > utils::Duration::zero() ? wait : kShellDefaultWait);
  }
  {
    std::lock_guard lock(mu_);
    if (!cmdCache) cmdCache = SuperValue::NewObject();
    if (const SuperValue cache = conf.ValueByName(kShellCacheKey)) {
      cache.Range([&](std::string_view member, const SuperValue& entry) {
        const std::string name = member.empty() ? entry.AsString("id") : std::string(member);
        // The table keeps a copy: the configuration tree may be changed by its owner later.
        if (!name.empty()) cmdCache.SetKeyValue(name, Variant(entry.Clone()));
        return true;
      });
    }
  }
  const std::string configured = conf.AsString(kShellCmdLineKey);
  if (configured.empty()) return;
  const std::string line = Expand(configured);
  const utils::Duration after =
      utils::ConfigDuration(conf.AsInt64(kShellDelaySecsKey, 0), utils::Second, kShellDelaySecsKey, id);
  if (after < utils::Second) {
    StartRun(*jobs_, id, line, startup(line));
    return;
  }
  utils::TimeWheelRef wheel;
  {
    std::lock_guard lock(mu_);
    wheel = wheel_ ? wheel_ : utils::DefaultTW();
  }
  // The task holds the jobs, not the runner: a command that the files asked for runs also
  // when its runner has been released meanwhile.
  wheel->AddTaskAfterInterval(utils::Sprintf("shellrunner_%s", id), after, after,
                              [jobs = jobs_, id, line, hooks = startup(line)] {
                                StartRun(*jobs, id, line, hooks);
                                return false;  // once
                              });
}

void ShellRunnerCore::StartRun(ShellJobs& jobs, const std::string& id, const std::string& line,
                               ShellRunHooks hooks) {
  if (auto [job, err] = jobs.Start(line, std::move(hooks)); err) {
    utils::AppLog()->InfoTypef(id, "执行命令(%s)异常:%s", utils::MaskSecretText(line), err.Text());
  }
}

plgnet::HttpFaceResult ShellRunnerCore::OnHttpDo(const std::string& id, plgnet::PlgHttpRec& rec) {
  bool empty;
  {
    std::lock_guard lock(mu_);
    empty = !cmdCache || cmdCache.Count() == 0;
  }
  if (empty) {
    rec.ResponseJSONValues("code", -1, "errcode", 404, "msg", "没有指定命令集合！");
    return {};
  }
  const std::string name = rec.QryAsString("id");
  std::string configured;
  if (!CommandLine(name, &configured)) {
    int32_t unanswered = 0;
    if (rec.RespFlag.compare_exchange_strong(unanswered, 1) && rec.RespW != nullptr) {
      platform::http::Error(*rec.RespW, "cmd is not found!", 503);
    }
    return {};
  }
  if (configured.empty()) return {{}, 404, Error::New(utils::Sprintf("[%s] cmd-line is empty", name))};
  const std::string line = Expand(configured);
  const utils::Duration asked =
      utils::ConfigDuration(rec.QryAsInt64("wait-secs", 0), utils::Second, "wait-secs", id);
  const utils::Duration wait = asked > utils::Duration::zero() ? asked : wait_.load();
  auto [job, err] = jobs_->Start(line, LoggedRunHooks(id, line, true));
  if (err) return {{}, 503, err};
  const auto end = job->WaitFor(wait);
  if (end && end->err) return {{}, 503, end->err};
  if (!end) {
    // Not done is not success: the command goes on, and its failure is logged as a warning.
    rec.ResponseJSONValues(
        "code", -1, "errcode", kStillRunningCode, "id", name, "msg",
        utils::Sprintf("[%s] still running after %d s; its end is logged", name, wait / utils::Second));
    return {};
  }
  rec.ResponseJSONValues("code", 0);
  return {};
}

void ShellRunStatus::Reload(const utils::ObjectRef& owner, const SuperValue& conf) {
  std::shared_ptr<plgbase::InnerEx> channel;
  {
    std::lock_guard lock(mu_);
    if (!channel_) {
      channel_ = plgbase::NewInnerEx();
      channel_->ConfigOwnerPlug(owner);
    }
    channel = channel_;
  }
  channel->ReloadConf(conf);
}

ShellRunHooks ShellRunStatus::StartupHooks(const std::string& id, const std::string& line) const {
  std::shared_ptr<plgbase::InnerEx> status;
  {
    std::lock_guard lock(mu_);
    status = channel_;
  }
  const std::string shown = utils::MaskSecretText(line);
  // step: 0 before the start, 1 / -1 after the end, -2 when the run itself failed.
  const auto report = [status, shown](int step, const std::string& err, const std::string* stack) {
    status->SendTaskTopic([&](SuperValue& record) {
      record.SetKeyString("cmd-line", shown);
      record.SetKeyInt("t", utils::Time::Now().Unix());
      record.SetKeyInt("step", step);
      if (step < 0) record.SetKeyString("err", err);
      if (stack != nullptr) record.SetKeyString("callstack", *stack);
    });
  };
  ShellRunHooks logged = LoggedRunHooks(id, line, true);
  ShellRunHooks hooks;
  hooks.before = [report, before = logged.before] {
    report(0, "", nullptr);
    before();
  };
  hooks.after = [report, after = logged.after](const ShellRunEnd& end) {
    report(end.err ? -1 : 1, end.err.Text(), nullptr);
    after(end);
  };
  hooks.fault = [report](const utils::PanicInfo& failure) {
    report(-2, failure.value.String(), &failure.stack);
  };
  return hooks;
}

}  // namespace plugins
