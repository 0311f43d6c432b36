#include "foundation/variant/clock.h"

#include <vector>

#include "foundation/core/locked_field.h"
#include "foundation/core/no_destructor.h"

namespace utils {
namespace {

class RealClock final : public Clock {
 public:
  Time Now() const override { return Time::Now(); }
  SteadyTime Steady() const override { return std::chrono::steady_clock::now(); }
  bool WaitUntil(std::condition_variable& cv, std::unique_lock<std::mutex>& lock,
                 SteadyTime deadline) const override {
    return cv.wait_until(lock, deadline) == std::cv_status::timeout || Steady() >= deadline;
  }
};

}  // namespace

bool Clock::WaitUntil(std::condition_variable& cv, std::unique_lock<std::mutex>& lock,
                      SteadyTime deadline) const {
  const SteadyTime now = Steady();
  if (now >= deadline) return true;
  cv.wait_until(lock, std::chrono::steady_clock::now() + (deadline - now));
  return Steady() >= deadline;
}

const Clock& SystemClock() {
  // Never destroyed: threads that run while the process exits (pool workers, wheels) still read it.
  static NoDestructor<RealClock> clock;
  return *clock;
}

ManualClock::ManualClock(Time start) : now_(start), steady_(std::chrono::hours(1)) {}

Time ManualClock::Now() const { return ReadLocked(mu_, now_); }

SteadyTime ManualClock::Steady() const { return ReadLocked(mu_, steady_); }

// The sleeper's own mutex (held by the caller) comes before the clock's: Advance takes a
// sleeper's mutex, to notify it once it is in its wait, only with the clock's given up, and a
// sleeper that it pinned so waits for it with its own mutex given up.
bool ManualClock::WaitUntil(std::condition_variable& cv, std::unique_lock<std::mutex>& lock,
                            SteadyTime deadline) const {
  Sleeper self{&cv, lock.mutex(), deadline};
  {
    std::lock_guard clock(mu_);
    if (steady_ >= deadline) return true;
    sleepers_.push_back(&self);
  }
  cv.wait(lock);
  std::unique_lock clock(mu_);
  sleepers_.remove(&self);
  if (self.pins > 0) {
    clock.unlock();
    lock.unlock();
    clock.lock();
    unpinned_.wait(clock, [&] { return self.pins == 0; });
    clock.unlock();
    lock.lock();
    clock.lock();
  }
  return steady_ >= deadline;
}

void ManualClock::Advance(Duration d) {
  std::vector<Sleeper*> due;
  {
    std::lock_guard lock(mu_);
    now_ = now_.Add(d);
    steady_ += d;
    for (Sleeper* s : sleepers_) {
      if (s->deadline > steady_) continue;
      ++s->pins;
      due.push_back(s);
    }
  }
  // With the sleeper's mutex held, the notify cannot fall between its look at the clock and its
  // wait.
  for (Sleeper* s : due) {
    std::lock_guard held(*s->mu);
    s->cv->notify_all();
  }
  if (due.empty()) return;
  std::lock_guard lock(mu_);
  for (Sleeper* s : due) --s->pins;
  unpinned_.notify_all();
}

void ManualClock::Set(Time now) { WriteLocked(mu_, now_, now); }

int ManualClock::Sleepers() const {
  std::lock_guard lock(mu_);
  int n = 0;
  for (const Sleeper* s : sleepers_) n += s->deadline > steady_ ? 1 : 0;
  return n;
}

}  // namespace utils
