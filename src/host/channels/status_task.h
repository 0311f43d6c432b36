// plgbase: StatusTask, the periodic status task of a channel or plug-in base: a fixed-interval
// task of the time wheel that calls the owner's status function every "interval" seconds.
//
// Apply(n, task id, functions), the interval rule:
//  1. n equal to the current interval: nothing;
//  2. the change count (IntervalDNA) moves on, which ends the running task at its next run;
//  3. when the old interval was below 1, the start function is called;
//  4. n > 0: a new task runs at the whole multiples of n seconds counted from 1970-01-01 UTC and
//     calls the status function at each run, until the change count moves on or the owner is
//     released; it then calls the stop function and ends;
//  5. n <= 0: the stop function is called at once.
// A task calls the stop function at most once: a task ended by an interval of 0 (which has called
// stop already) ends without calling it again. A task whose StatusTask is gone ends without
// calling anything. Each function may be empty.
//
// The task is added through a scheduler, by default the process-wide time wheel
// (utils::AddTaskFxiedInterval); tests give one over a wheel with a hand-driven clock.
//
// Threads: every member may be used from any thread; the functions are called with no lock held,
// on the wheel's worker for the task's runs and in the calling thread for start and stop in Apply.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "foundation/variant/date_time.h"
#include "foundation/variant/variant.h"

namespace plgbase {

struct StatusFuncs {
  std::function<void()> status;
  std::function<void()> start;
  std::function<void()> stop;
};

// Adds a task that runs run() at the whole multiples of period until run() answers false.
using FixedIntervalScheduler =
    std::function<void(const utils::Variant& task_id, utils::Duration period, std::function<bool()> run)>;

class StatusTask : public std::enable_shared_from_this<StatusTask> {
  struct Passkey {};

 public:
  explicit StatusTask(Passkey) {}
  static std::shared_ptr<StatusTask> Make() { return std::make_shared<StatusTask>(Passkey{}); }

  StatusTask& ConfigScheduler(FixedIntervalScheduler scheduler);

  void Apply(int64_t seconds, const std::string& task_id, const StatusFuncs& fns);
  // true: the running task ends at its next run, calling stop once.
  void SetReleased(bool released) { released_.store(released); }

  int64_t Interval() const;
  int64_t IntervalDNA() const;

 private:
  struct Run;
  bool OnRun(Run& run);

  mutable std::mutex mu_;
  int64_t interval_ = 0;
  int64_t dna_ = 0;
  std::shared_ptr<Run> current_;
  FixedIntervalScheduler scheduler_;
  std::atomic<bool> released_{false};
};

}  // namespace plgbase
