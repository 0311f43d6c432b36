// The C library's allocator, tuned for a host that runs for months on a few MiB.
//
// LimitMallocArenas caps the allocator at kMallocArenas arenas (glibc makes up to eight per
// core, one per thread that meets a busy one). A host whose threads come and go with its
// connections otherwise scatters its few MiB of live blocks over dozens of arenas that each keep
// their own free pages: under churning WebSocket, receiver and control traffic, 45 arenas held
// 22 MiB resident for 3.5 MiB in use; two held 9.6 MiB. MALLOC_ARENA_MAX in the environment,
// when set, is left to decide. Call it first in main.
//
// Memory a burst took goes back to the system by one mechanism for the whole host. A component
// that lets a peer go or a queue drain (a connection closes, a subscriber leaves, a pool worker
// runs out of work) calls TrimMemorySoon: one relaxed atomic add, nothing else, so it may be
// called on any path. The host's timer calls TrimMemoryIfAsked once a second: after a second
// without new requests (or after kTrimMaxDelay of continuous ones) it hands the allocator's free
// pages back with malloc_trim when more than kKeptFree of them are free, and on every call the
// stacks of detached threads that have ended go back (ReapEndedThreads). So the trim runs on the
// timer's thread, never on the path that released the memory, and a burst's memory is back
// within seconds of its end. Without the sanitizers only: their heap is not glibc's.
#pragma once

#include <cstddef>

namespace platform::os {

inline constexpr int kMallocArenas = 2;
// Free memory the allocator may keep: about one connection's worth, so that a trim has
// something to give back and a host serving one request after another seldom trims.
inline constexpr size_t kKeptFree = 512u << 10;
// Timer ticks of continuous requests after which a trim runs anyway.
inline constexpr int kTrimMaxDelay = 5;

void LimitMallocArenas();

void TrimMemorySoon();
// True when it ran malloc_trim on this call.
bool TrimMemoryIfAsked();
// Requests made and trims run so far, for reports and tests.
unsigned long TrimRequests();
unsigned long TrimsRun();

}  // namespace platform::os
