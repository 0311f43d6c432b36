#include "platform/os/malloc_arenas.h"

#include <malloc.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>

#include "platform/os/thread.h"  // PLATFORM_OS_SANITIZED

namespace platform::os {
namespace {

std::atomic<unsigned long> trim_requests{0};
std::atomic<unsigned long> trims_run{0};

// The timer's view, touched only by TrimMemoryIfAsked (one timer task, whose runs never overlap;
// the lock keeps a second caller harmless).
struct TrimState {
  std::atomic_flag busy = ATOMIC_FLAG_INIT;
  unsigned long seen = 0;     // trim_requests at the last tick
  unsigned long trimmed = 0;  // trim_requests when the last trim ran
  int pending_ticks = 0;      // ticks since the first request not yet served
};
TrimState trim_state;

bool TrimNow() {
  // Under the sanitizers the heap is theirs and glibc's allocator is never started; mallinfo2,
  // which they do not intercept, would read glibc's arena while two threads' first calls start
  // it at once, and crash on its empty top chunk.
#ifdef PLATFORM_OS_SANITIZED
  return false;
#else
  if (::mallinfo2().fordblks <= kKeptFree) return false;
  ::malloc_trim(0);
  trims_run.fetch_add(1, std::memory_order_relaxed);
  return true;
#endif
}

}  // namespace

void LimitMallocArenas() {
  if (std::getenv("MALLOC_ARENA_MAX") != nullptr) return;
  if (::mallopt(M_ARENA_MAX, kMallocArenas) == 0) std::fprintf(stderr, "mallopt(M_ARENA_MAX) refused\n");
}

void TrimMemorySoon() { trim_requests.fetch_add(1, std::memory_order_relaxed); }

bool TrimMemoryIfAsked() {
  ReapEndedThreads();  // detached threads that have ended give their stacks back
  TrimState& s = trim_state;
  if (s.busy.test_and_set(std::memory_order_acquire)) return false;
  const unsigned long now = trim_requests.load(std::memory_order_relaxed);
  bool trimmed = false;
  if (now != s.trimmed) {
    ++s.pending_ticks;
    // Requests that have stopped coming, or that have kept coming for kTrimMaxDelay ticks.
    if (now == s.seen || s.pending_ticks >= kTrimMaxDelay) {
      trimmed = TrimNow();
      s.trimmed = now;
      s.pending_ticks = 0;
    }
  }
  s.seen = now;
  s.busy.clear(std::memory_order_release);
  return trimmed;
}

unsigned long TrimRequests() { return trim_requests.load(std::memory_order_relaxed); }
unsigned long TrimsRun() { return trims_run.load(std::memory_order_relaxed); }

}  // namespace platform::os
