#include "runtime/pool/sweep_turn.h"

#include <chrono>

namespace utils {

bool SweepTurn::Due(SteadyTime now, double interval_secs) const {
  const SteadyTime::rep last = last_.load(std::memory_order_relaxed);
  if (last == kNever) return true;
  const auto since = now - SteadyTime(SteadyTime::duration(last));
  return std::chrono::duration<double>(since).count() > interval_secs;
}

bool SweepTurn::TryTake(SteadyTime now, double interval_secs) {
  if (!Due(now, interval_secs)) return false;
  if (held_.exchange(true, std::memory_order_acquire)) return false;
  // Looked at again with the turn held: a sweep may have ended between the first look and here.
  if (!Due(now, interval_secs)) {
    held_.store(false, std::memory_order_release);
    return false;
  }
  last_.store(now.time_since_epoch().count(), std::memory_order_relaxed);
  return true;
}

void SweepTurn::Done() { held_.store(false, std::memory_order_release); }

}  // namespace utils
