// Clock: where timing code reads the wall clock and the steady clock, and waits for a steady
// deadline, so that tests can drive time by hand. SystemClock() is the real one; ManualClock
// moves only when told to.
#pragma once

#include <chrono>
#include <condition_variable>
#include <list>
#include <mutex>

#include "foundation/variant/date_time.h"

namespace utils {

using SteadyTime = std::chrono::steady_clock::time_point;

class Clock {
 public:
  virtual ~Clock() = default;
  virtual Time Now() const = 0;           // wall clock, local zone
  virtual SteadyTime Steady() const = 0;  // for durations and time-outs
  // Waits on cv, whose mutex lock holds, until cv is notified or Steady() reaches deadline; true
  // when it has. A wake may be spurious: the caller looks again at what it waits for either way.
  // This one waits, in real time, as long as Steady() is short of deadline when it starts.
  virtual bool WaitUntil(std::condition_variable& cv, std::unique_lock<std::mutex>& lock,
                         SteadyTime deadline) const;
};

const Clock& SystemClock();

// A clock for tests: starts at the given wall time and a fixed steady point; Advance moves both,
// and wakes the threads whose WaitUntil deadline it reaches (a WaitUntil without a notify waits
// for as long as the clock stands). Advance is not called with a sleeper's mutex held.
class ManualClock final : public Clock {
 public:
  explicit ManualClock(Time start = Time::FromUnix(1600000000, 0, Zone::Local()));
  Time Now() const override;
  SteadyTime Steady() const override;
  bool WaitUntil(std::condition_variable& cv, std::unique_lock<std::mutex>& lock,
                 SteadyTime deadline) const override;
  void Advance(Duration d);
  void Set(Time now);  // moves the wall clock only
  // The threads in WaitUntil whose deadline the clock has not reached: a test waits for the
  // waits it means to end before it advances the clock, and for them to begin again after it, to
  // know that the code under test has looked at the clock.
  int Sleepers() const;

 private:
  struct Sleeper {
    std::condition_variable* cv;
    std::mutex* mu;
    SteadyTime deadline;
    int pins = 0;  // Advance calls waking it that hold no lock of the clock
  };

  mutable std::mutex mu_;
  mutable std::condition_variable unpinned_;  // a sleeper's pins dropped to 0
  Time now_;
  SteadyTime steady_;
  mutable std::list<Sleeper*> sleepers_;
};

}  // namespace utils
