#include "foundation/variant/clock.h"

#include "foundation/core/locked_field.h"
#include "foundation/core/no_destructor.h"

namespace utils {
namespace {

class RealClock final : public Clock {
 public:
  Time Now() const override { return Time::Now(); }
  SteadyTime Steady() const override { return std::chrono::steady_clock::now(); }
};

}  // namespace

const Clock& SystemClock() {
  // Never destroyed: threads that run while the process exits (pool workers, wheels) still read it.
  static NoDestructor<RealClock> clock;
  return *clock;
}

ManualClock::ManualClock(Time start) : now_(start), steady_(std::chrono::hours(1)) {}

Time ManualClock::Now() const { return ReadLocked(mu_, now_); }

SteadyTime ManualClock::Steady() const { return ReadLocked(mu_, steady_); }

void ManualClock::Advance(Duration d) {
  std::lock_guard lock(mu_);
  now_ = now_.Add(d);
  steady_ += d;
}

void ManualClock::Set(Time now) { WriteLocked(mu_, now_, now); }

}  // namespace utils
