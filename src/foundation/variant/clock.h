// Clock: where timing code reads the wall clock and the steady clock, so that tests can drive
// time by hand. SystemClock() is the real one; ManualClock moves only when told to.
#pragma once

#include <chrono>
#include <mutex>

#include "foundation/variant/date_time.h"

namespace utils {

using SteadyTime = std::chrono::steady_clock::time_point;

class Clock {
 public:
  virtual ~Clock() = default;
  virtual Time Now() const = 0;           // wall clock, local zone
  virtual SteadyTime Steady() const = 0;  // for durations and time-outs
};

const Clock& SystemClock();

// A clock for tests: starts at the given wall time and a fixed steady point; Advance moves both.
class ManualClock final : public Clock {
 public:
  explicit ManualClock(Time start = Time::FromUnix(1600000000, 0, Zone::Local()));
  Time Now() const override;
  SteadyTime Steady() const override;
  void Advance(Duration d);
  void Set(Time now);  // moves the wall clock only

 private:
  mutable std::mutex mu_;
  Time now_;
  SteadyTime steady_;
};

}  // namespace utils
