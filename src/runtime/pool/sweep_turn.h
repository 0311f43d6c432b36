// SweepTurn: when a pool's idle-group sweep is due, and who runs it. Every worker of the pool
// asks at its housekeeping passes and after each drain; the first to ask once more than the
// interval has passed on the pool's clock since the last sweep began (or before any sweep) gets
// the turn, and no one else gets it until that one calls Done, so the sweep runs once per
// interval across the pool however many workers ask. Lock-free: a question that is not due costs
// one relaxed load.
#pragma once

#include <atomic>
#include <limits>

#include "foundation/variant/clock.h"

namespace utils {

class SweepTurn {
 public:
  // True when the caller is to sweep now; it then calls Done when its sweep has ended.
  bool TryTake(SteadyTime now, double interval_secs);
  void Done();

 private:
  static constexpr SteadyTime::rep kNever = std::numeric_limits<SteadyTime::rep>::min();
  bool Due(SteadyTime now, double interval_secs) const;
  std::atomic<SteadyTime::rep> last_{kNever};  // when the last sweep began, since the clock's epoch
  std::atomic<bool> held_{false};
};

}  // namespace utils
