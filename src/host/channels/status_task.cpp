#include "host/channels/status_task.h"

#include <chrono>

#include "foundation/config/config_duration.h"
#include "foundation/core/locked_field.h"
#include "runtime/timers/default_time_wheel.h"

namespace plgbase {

// One task of the wheel: the change count it was started under and its functions.
struct StatusTask::Run {
  int64_t dna = 0;
  StatusFuncs fns;
  std::atomic<bool> stopped{false};

  // The stop function, unless this task has called it already.
  void StopOnce() {
    if (!stopped.exchange(true) && fns.stop) fns.stop();
  }
};

StatusTask& StatusTask::ConfigScheduler(FixedIntervalScheduler scheduler) {
  std::lock_guard lock(mu_);
  scheduler_ = std::move(scheduler);
  return *this;
}

int64_t StatusTask::Interval() const { return utils::ReadLocked(mu_, interval_); }

int64_t StatusTask::IntervalDNA() const { return utils::ReadLocked(mu_, dna_); }

void StatusTask::Apply(int64_t asked, const std::string& task_id, const StatusFuncs& fns) {
  const int64_t seconds = utils::CheckConfigDuration(asked, utils::Second, "interval", task_id);
  std::shared_ptr<Run> previous;
  std::shared_ptr<Run> run;
  FixedIntervalScheduler scheduler;
  bool was_idle = false;
  {
    std::lock_guard lock(mu_);
    if (seconds == interval_) return;
    ++dna_;
    was_idle = interval_ < 1;
    interval_ = seconds;
    previous = std::move(current_);
    if (seconds > 0) {
      run = std::make_shared<Run>();
      run->dna = dna_;
      run->fns = fns;
      current_ = run;
    }
    scheduler = scheduler_;
  }
  if (was_idle && fns.start) fns.start();
  if (!run) {
    // The stop of the task that an interval of 0 ends is this one; its last run stays silent.
    if (!(previous && previous->stopped.exchange(true)) && fns.stop) fns.stop();
    return;
  }
  auto task = [weak = weak_from_this(), run]() {
    auto self = weak.lock();
    return self && self->OnRun(*run);
  };
  if (scheduler) {
    scheduler(utils::Variant(task_id), std::chrono::seconds(seconds), std::move(task));
  } else {
    utils::AddTaskFxiedInterval(utils::Variant(task_id), std::chrono::seconds(seconds), std::move(task));
  }
}

bool StatusTask::OnRun(Run& run) {
  bool current;
  {
    std::lock_guard lock(mu_);
    current = run.dna == dna_;
  }
  if (!current || released_.load()) {
    run.StopOnce();
    return false;
  }
  if (run.fns.status) run.fns.status();
  return true;
}

}  // namespace plgbase
