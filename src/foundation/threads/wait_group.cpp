#include "foundation/threads/wait_group.h"

#include <memory>

#include "foundation/threads/panic.h"

namespace utils {

void WaitGroup::Add(int64_t delta) {
  std::lock_guard<std::mutex> lock(mu_);
  if (count_ + delta < 0) throw Panic("sync: negative WaitGroup counter");
  count_ += delta;
  if (count_ == 0) cv_.notify_all();
}

void WaitGroup::Wait() {
  std::unique_lock<std::mutex> lock(mu_);
  cv_.wait(lock, [this] { return count_ == 0; });
}

bool WaitGroup::WaitFor(Duration timeout) {
  std::unique_lock<std::mutex> lock(mu_);
  return cv_.wait_for(lock, timeout, [this] { return count_ == 0; });
}

bool WaitFor(WaitGroup& group, Duration timeout) { return group.WaitFor(timeout); }

bool ExecTimeOut(std::function<void()> fn, Duration timeout) {
  // Shared with the thread, which may outlive this call.
  auto group = std::make_shared<WaitGroup>();
  group->Add(1);
  Error err = GoFunc2([group, fn = std::move(fn)] {
    struct CountDown {
      WaitGroup& g;
      ~CountDown() { g.Done(); }
    } count_down{*group};
    fn();
  });
  if (err) return false;  // no thread: fn never ran
  return group->WaitFor(timeout);
}

}  // namespace utils
