#include "foundation/threads/thread.h"

#include <atomic>

namespace utils {

Error StartDetached(std::string name, std::function<void()> fn, size_t stack) {
  Thread thread;
  const Error err = thread.Start(name, std::move(fn), stack);
  thread.Detach();
  return err;
}

uint64_t GetCurrentTaskID() {
  static std::atomic<uint64_t> counter{0};
  thread_local const uint64_t id = counter.fetch_add(1, std::memory_order_relaxed) + 1;
  return id;
}

}  // namespace utils
