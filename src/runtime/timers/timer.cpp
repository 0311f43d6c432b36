#include "runtime/timers/timer.h"

#include "foundation/core/locked_field.h"
#include "foundation/variant/sprintf.h"
#include "runtime/pool/default_workers.h"
#include "runtime/timers/default_time_wheel.h"

namespace utils {

std::string Timer::TaskID() const { return Sprintf("timer_%d", object_dna); }

Duration Timer::GetInterval() const { return ReadLocked(mu_, interval_); }

Time Timer::LastExecT() const { return ReadLocked(mu_, last_exec_t_); }

bool Timer::ConfigInterval(Duration interval, int kind) {
  int32_t generation;
  {
    std::lock_guard lock(mu_);
    if (interval == interval_ && kind == intervaltype_) return false;
    interval_ = interval;
    intervaltype_ = kind;
    generation = intervalDNA_.fetch_add(1, std::memory_order_acq_rel) + 1;
  }
  restartInterval(interval, kind, generation);
  return true;
}

void Timer::Close() {
  intervalDNA_.fetch_add(1, std::memory_order_acq_rel);
  RemoveTask(TaskID(), wheel_);
}

std::string Timer::TaskStatusInfo() const { return MustDefaultWorkers()->GroupSimpleStatus(TaskID()); }

void Timer::restartInterval(Duration interval, int kind, int32_t generation) {
  auto task = [weak = weak_from_this(), generation] {
    auto self = weak.lock();
    return self && self->OnTask(generation);
  };
  const TimeWheelRef wheel = wheel_ ? wheel_ : DefaultTW();
  if (kind == 1) wheel->AddTaskFixedInterval(TaskID(), interval, task);
  else wheel->AddTaskInterval(TaskID(), task, interval, Time());
}

bool Timer::OnTask(int32_t generation) {
  if (generation != intervalDNA_.load(std::memory_order_acquire)) return false;
  if (OnTimer) {
    OnTimer(Tag);
    const Time now = Time::Now();
    std::lock_guard lock(mu_);
    last_exec_t_ = now;
  }
  return true;
}

}  // namespace utils
