#include "runtime/timers/memory_trim.h"

#include <atomic>
#include <chrono>

#include "platform/os/malloc_arenas.h"
#include "runtime/timers/default_time_wheel.h"

namespace utils {

void StartMemoryTrim() {
  static std::atomic<bool> started{false};
  if (started.exchange(true)) return;
  AddTaskFxiedInterval(Variant("host-memory-trim"), std::chrono::seconds(1), [] {
    platform::os::TrimMemoryIfAsked();
    return true;
  });
}

}  // namespace utils
