// Timer: a small object on a time wheel (the default one unless ConfigWheel names another) that
// calls OnTimer(Tag) every interval, plain (kind other than 1) or at the wall-clock multiples
// of the interval (kind 1). Its task id is "timer_<object_dna>", so every run of one timer goes
// to one worker-pool group and never overlaps another, old generations included.
//
// Every change of the schedule (ConfigInterval with new values) and Close move the generation
// on; the task of an older generation ends at its next run without calling OnTimer. Close also
// takes the task off its wheel at once (RemoveTask), so that a closed timer leaves no record
// and no worker-pool group behind until its next interval. A Timer is
// held by shared_ptr (its task holds only a weak reference); set object_dna, OnTimer and Tag
// before the first ConfigInterval.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "foundation/variant/date_time.h"
#include "foundation/variant/variant.h"
#include "runtime/wheel/time_wheel.h"

namespace utils {

class Timer : public std::enable_shared_from_this<Timer> {
 public:
  uint32_t object_dna = 0;
  std::string Name;
  Variant Tag;
  std::function<void(const Variant& tag)> OnTimer;

  Duration GetInterval() const;
  // True when the interval or the kind changed: both are stored and the timer is scheduled
  // anew; false (nothing happens) when both are as stored.
  bool ConfigInterval(Duration interval, int kind);
  void Close();
  Time LastExecT() const;  // when OnTimer last returned; the zero time before
  // The short status of the timer's group in DefaultWorkers.
  std::string TaskStatusInfo() const;
  void ConfigWheel(TimeWheelRef wheel) { wheel_ = std::move(wheel); }  // before ConfigInterval

 private:
  std::string TaskID() const;
  void restartInterval(Duration interval, int kind, int32_t generation);
  bool OnTask(int32_t generation);

  std::atomic<int32_t> intervalDNA_{0};
  TimeWheelRef wheel_;
  mutable std::mutex mu_;  // guards the fields below
  int intervaltype_ = 0;
  Duration interval_{0};
  Time last_exec_t_;
};

}  // namespace utils
