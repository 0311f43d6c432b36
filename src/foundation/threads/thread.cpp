#include "foundation/threads/thread.h"

#include <atomic>

namespace utils {

Thread Thread::Start(std::string name, std::function<void()> fn, size_t stack, Error* err) {
  Thread t;
  const std::string failure = t.thread_.Start(name, stack, std::move(fn));
  if (err) *err = failure.empty() ? Error() : Error::New(failure);
  return t;
}

Error StartDetached(std::string name, std::function<void()> fn, size_t stack) {
  Error err;
  Thread::Start(std::move(name), std::move(fn), stack, &err).Detach();
  return err;
}

uint64_t GetCurrentTaskID() {
  static std::atomic<uint64_t> counter{0};
  thread_local const uint64_t id = counter.fetch_add(1, std::memory_order_relaxed) + 1;
  return id;
}

}  // namespace utils
