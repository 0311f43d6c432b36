// DebugMode: the build-time debug number that the plug-in host sets at start-up (1 unless the
// build sets another); 0 until then. Debug mode means DebugMode is 1: the worker pool then
// records call stacks per post and keeps a trace of each group's draining.
#pragma once

#include <atomic>

namespace utils {

extern std::atomic<int> DebugMode;

inline bool InDebugMode() { return DebugMode.load(std::memory_order_relaxed) == 1; }

}  // namespace utils
