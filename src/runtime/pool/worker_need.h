// WorkerNeed: the most workers a pool needed at once over a window of its clock (kSlots steps),
// so that workers above the minimum leave only while the pool has more than its recent peak.
// A need is the count of busy workers plus the groups waiting for one (the workers that would
// have let every group be taken at once). The record keeps the highest need of each step of the
// clock in a ring of kSlots slots; Peak reads the slots of the current step and the ones before
// it inside the window, so a need noted at t counts until t + window, give or take one step.
// Lock-free: Note and Peak may run on any thread at once; a Note racing a slot's roll to a new
// step may lose its need for that step (one leave then comes a step early, never a start).
#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>

#include "foundation/variant/clock.h"

namespace utils {

class WorkerNeed {
 public:
  static constexpr int kSlots = 50;

  explicit WorkerNeed(std::chrono::milliseconds step) : step_(step) {}
  Duration Window() const { return step_ * kSlots; }

  void Note(int need, SteadyTime now);
  int Peak(SteadyTime now) const;  // 0 when nothing was noted in the window

 private:
  // A slot holds its step (the high 48 bits) and the highest need noted in it (the low 16).
  static constexpr int kNeedBits = 16;
  static constexpr uint64_t kNeedMask = (uint64_t{1} << kNeedBits) - 1;
  uint64_t StepOf(SteadyTime t) const;
  const std::chrono::milliseconds step_;
  std::array<std::atomic<uint64_t>, kSlots> slots_{};
};

}  // namespace utils
