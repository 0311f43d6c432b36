#include "runtime/pool/worker_need.h"

#include <algorithm>

namespace utils {

uint64_t WorkerNeed::StepOf(SteadyTime t) const {
  return static_cast<uint64_t>(std::max<SteadyTime::rep>(t.time_since_epoch() / step_, 0));
}

void WorkerNeed::Note(int need, SteadyTime now) {
  if (need <= 0) return;
  const uint64_t step = StepOf(now);
  const uint64_t clamped = std::min(static_cast<uint64_t>(need), kNeedMask);
  const uint64_t want = (step << kNeedBits) | clamped;
  std::atomic<uint64_t>& slot = slots_[step % kSlots];
  uint64_t cur = slot.load(std::memory_order_relaxed);
  // A slot of an older step is taken over; one of this step only grows.
  while ((cur >> kNeedBits) < step || ((cur >> kNeedBits) == step && (cur & kNeedMask) < clamped)) {
    if (slot.compare_exchange_weak(cur, want, std::memory_order_relaxed)) return;
  }
}

int WorkerNeed::Peak(SteadyTime now) const {
  const uint64_t step = StepOf(now);
  int peak = 0;
  for (const auto& slot : slots_) {
    const uint64_t v = slot.load(std::memory_order_relaxed);
    const uint64_t at = v >> kNeedBits;
    if (at <= step && step - at < kSlots) peak = std::max(peak, static_cast<int>(v & kNeedMask));
  }
  return peak;
}

}  // namespace utils
