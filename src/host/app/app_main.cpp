#include "host/app/app_main.h"

#include <cxxabi.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <thread>

#include "foundation/config/flag_set.h"
#include "foundation/core/no_destructor.h"
#include "foundation/log/logger.h"
#include "foundation/threads/panic.h"
#include "host/app/exit_signals.h"
#include "host/app/host_files.h"
#include "host/app/host_flags.h"
#include "host/app/prj_defer.h"
#include "host/app/workdir_lock.h"
#include "host/facts/app_identity.h"
#include "host/facts/build_info.h"
#include "host/placeholders/uptime_ticker.h"
#include "host/plugs/plgutils_startup.h"
#include "host/plugs/plug_config_file.h"
#include "host/plugs/plug_registry.h"
#include "host/plugs/plugs_reload_report.h"
#include "host/plugs/startup_plugs.h"
#include "runtime/core/debug_mode.h"
#include "runtime/hub/subscribe_center.h"
#include "runtime/log/app_logger.h"
#include "runtime/log/log_generations.h"
#include "runtime/timers/default_time_wheel.h"
#include "runtime/timers/monitor_center.h"

namespace app {
namespace {

// An exit signal: writes the queued log lines, then lets the signal end the process as it would
// have. Any other watched signal is logged and changes nothing.
void OnSignal(int sig) {
  if (!IsExitSignal(sig)) {
    utils::AppLog()->InfoTypef("STATE", "signal %d, ignored", sig);
    return;
  }
  utils::AppLog()->InfoTypef("STATE", "signal %d, exiting", sig);
  PrjConf::DeferProj();
  std::signal(sig, SIG_DFL);
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, sig);
  pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
  std::raise(sig);
}

void WatchExitSignals() {
  static utils::NoDestructor<ExitSignalWatch> watch;
  if (utils::Error err = watch->Start(NotIgnored(kWatchedSignals), OnSignal)) {
    utils::AppLog()->WarnTypef("STATE", "exit signals not watched: %s", err.Text());
  }
}

// What the flags did not take is said once at start: a mistyped flag would otherwise be lost.
void LogCommandLineNotes() {
  std::vector<std::string> args = utils::CommandLineArgs();
  if (!args.empty()) args.erase(args.begin());
  for (const std::string& note : CheckCommandLine(args).notes)
    utils::AppLog()->WarnTypef("STATE", "%s", note);
}

void LogCommandLine() {
  utils::VariantList args;
  for (auto& a : utils::CommandLineArgs()) args.emplace_back(a);
  utils::AppLog()->InfoTypef("STATE", "args: %v", utils::Variant(args));
}

// Loads plugs/ again; a request that asked for it finds what failed in its report (the tag).
bool OnPlugReload(const utils::Variant&, const std::string&, const utils::Variant&, const utils::Variant&,
                  const utils::Variant& tag, bool*) {
  std::vector<plgbase::LoadFailure> failures;
  plgbase::StartupByConfigs(plgbase::kPlugsDir, &failures);
  if (const auto report = plgbase::ReportOf(tag)) report->Add(std::move(failures));
  return true;
}

std::string WorkDir() {
  char buf[4096];
  if (::getcwd(buf, sizeof buf) == nullptr) return {};
  std::string dir = buf;
  if (!dir.empty()) dir += "/";
  return dir;
}

// Steps from the default hub on; returns only on failure.
utils::Error RunPlugs() {
  if (!utils::CheckDefaultSubscribeCenter()) return utils::Error::New("DefaultSubscribeCenter创建失败!!!");
  utils::DefaultSubscribeCenter()->SubscribeChannel(kTopicPlugReload, utils::Variant(kReloadSubscriberId),
                                                    OnPlugReload);
  {
    // The configuration file loads once in the start, whichever of its doors comes first.
    const plgbase::ConfigLoadRound round;
    if (const int loaded = plgbase::LoadStartupPlgs(); loaded == 0) {
      plgutils::StartupDefaultPlgByArgs();
    } else {
      plgutils::NoteStartupArgsNotLoaded(loaded);
    }
    plgbase::StartupByConfigs(plgbase::kPlugsDir);
  }
  utils::AppLog()->InfoTypef("STATE", "workdir:%s", WorkDir());
  for (;;) std::this_thread::sleep_for(std::chrono::seconds(1));
}

}  // namespace

utils::Error Main() {
  // Before any log file is opened: a second host must not rotate the files of the one running.
  const WorkDirLock workdir = LockWorkDir();
  if (workdir.refused) return workdir.refused;
  utils::SetPreviousRun(workdir.previous);
  const int32_t debug_mode = plgbase::DebugMode();
  utils::DebugMode = debug_mode;
  if (debug_mode == 1) LogCommandLine();
  utils::CatchPanic = true;
  PrjConf::KeepAppLogger(proj::CreateAppLogger());
  WatchExitSignals();
  if (!workdir.warning.empty()) utils::AppLog()->WarnTypef("STATE", "%s", workdir.warning);
  LogCommandLineNotes();
  plgbase::TryFlagParse([](utils::FlagSet& set) {
    plgbase::CmdLoad4Startup(set);
    PrjConf::CmdFlagPrepareUUIDFileFunc(set);
  });
  utils::DefaultMonitorCenter().CheckStartSpeedTaskEx(2 * utils::Second);
  utils::AfterExecute(utils::Variant("workdir-lock"), utils::kRunLivedFor, MarkRunLived);
  PrjHttpUtils::RunTicker();
  PrjConf::MakeAppUUIDByStartupArgs("");
  plgbase::KeepTheHostsFiles();
  const auto log = utils::AppLog();
  log->InfoTypef("STATE", "appname:%s", plgbase::AppName());
  log->InfoTypef("STATE", "approot:%s", plgbase::AppRoot());
  log->InfoTypef("STATE", "appuuid:%s", PrjConf::AppUUID());
  log->InfoTypef("STATE", "build-time:%s", plgbase::BuildTime());
  log->InfoTypef("STATE", "debug-mod:%d", debug_mode);

  utils::Error err;
  try {
    err = RunPlugs();
  } catch (abi::__forced_unwind&) {
    throw;
  } catch (...) {
    err = utils::Error::New(utils::CurrentPanicInfo().value.String());
  }
  plgbase::DeferPlugs();
  PrjConf::DeferProj();
  return err;
}

}  // namespace app
