// Locking and spinning helpers of the worker pool, for locks held for a few dozen instructions
// (a queue's push or pop, the waiting-group list).
//
// LockSpinning tries such a lock a few times, pausing between tries, before it blocks: a thread
// that sleeps on a lock and is woken again costs a few microseconds, far more than the wait it
// saves. CpuRelax is the pause of a spinning loop. SpinningHelps is false on a single-core
// machine, where a spinning thread only keeps the thread it waits for from running.
#pragma once

#include <mutex>
#include <thread>

namespace utils {

inline void CpuRelax() {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_ia32_pause();
#elif defined(__aarch64__) || defined(__ARM_ARCH_7A__) || defined(__ARM_ARCH_8A__)
  asm volatile("yield");
#endif
}

inline bool SpinningHelps() {
  static const bool helps = std::thread::hardware_concurrency() > 1;
  return helps;
}

inline std::unique_lock<std::mutex> LockSpinning(std::mutex& mu) {
  constexpr int kTries = 64;
  if (SpinningHelps()) {
    for (int i = 0; i < kTries; ++i) {
      if (mu.try_lock()) return std::unique_lock<std::mutex>(mu, std::adopt_lock);
      for (int p = 0; p < 1 + i / 8; ++p) CpuRelax();
    }
  }
  return std::unique_lock<std::mutex>(mu);
}

}  // namespace utils
