#include "plugins/core/shell_jobs.h"

#include <cxxabi.h>

#include <utility>

#include "foundation/process/child_process.h"
#include "foundation/process/shell.h"
#include "foundation/variant/sprintf.h"

namespace plugins {

using utils::Error;

namespace {

// Calls fn; a failure goes to fault (to the dump file without one). False when fn failed.
bool Guarded(const std::function<void(const utils::PanicInfo&)>& fault, const std::function<void()>& fn,
             utils::PanicInfo* failure) {
  if (!fn) return true;
  try {
    fn();
    return true;
  } catch (abi::__forced_unwind&) {
    throw;
  } catch (...) {
    *failure = utils::CurrentPanicInfo();
  }
  utils::RunWithPanicHandler([&] {
    if (fault) {
      fault(*failure);
    } else {
      utils::PanicHandler(*failure);
    }
  });
  return false;
}

}  // namespace

std::optional<ShellRunEnd> ShellJob::WaitFor(utils::Duration d) const {
  std::unique_lock lock(mu_);
  cv_.wait_for(lock, d, [&] { return end_.has_value(); });
  return end_;
}

ShellRunEnd ShellJob::Run(const std::string& line) {
  auto [pid, err] = utils::SpawnQuiet(utils::Shell(), {"-c", line}, {.own_process_group = true});
  if (err) return {false, err};
  return {true, utils::WaitChild(pid)};
}

void ShellJob::Ended(ShellRunEnd end) {
  {
    std::lock_guard lock(mu_);
    end_ = std::move(end);
  }
  cv_.notify_all();
}

utils::Result<std::shared_ptr<ShellJob>> ShellJobs::Start(const std::string& line, ShellRunHooks hooks) {
  auto job = std::make_shared<ShellJob>();
  auto finished = std::make_shared<std::atomic<bool>>(false);
  // The run holds its jobs: they, and the threads they join, stay until the last run is over.
  auto body = [keep = shared_from_this(), job, finished, line, hooks = std::move(hooks)] {
    utils::RunWithPanicHandler([&] {
      utils::PanicInfo failure;
      if (!Guarded(hooks.fault, hooks.before, &failure)) {
        job->Ended({false, Error::New(failure.value.String())});
        return;
      }
      ShellRunEnd end = job->Run(line);
      job->Ended(end);
      if (hooks.after) Guarded(hooks.fault, [&] { hooks.after(end); }, &failure);
    });
    finished->store(true);
  };
  std::lock_guard lock(mu_);
  JoinFinished();
  if (const int most = MaxRuns(); entries_.size() >= static_cast<size_t>(most)) {
    return {nullptr, Error::New(utils::Sprintf("正在执行的命令数已达上限[%d], 请稍后再试", most))};
  }
  utils::Thread thread;
  if (Error err = thread.Start("shell-run", std::move(body))) return {nullptr, err};
  entries_.push_back({job, finished, std::move(thread)});
  return {job, {}};
}

void ShellJobs::JoinFinished() {
  for (auto it = entries_.begin(); it != entries_.end();) {
    if (it->finished->load()) {
      it->thread.Join();
      it = entries_.erase(it);
    } else {
      ++it;
    }
  }
}

ShellJobs::~ShellJobs() {
  // Every run has ended: each held these jobs until then. The last one may be letting go of
  // them on its own thread, which is over as soon as this returns.
  for (Entry& e : entries_) {
    if (e.thread.IsCurrent()) {
      e.thread.Detach();
    } else {
      e.thread.Join();
    }
  }
}

size_t ShellJobs::Running() const {
  std::lock_guard lock(mu_);
  size_t n = 0;
  for (const Entry& e : entries_) n += e.finished->load() ? 0 : 1;
  return n;
}

}  // namespace plugins
