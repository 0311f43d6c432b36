// Small synchronisation aids for the runtime tests. Their waits are bounded only so that a
// broken pool fails the test instead of hanging it.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace runtimetest {

inline constexpr auto kHangLimit = std::chrono::seconds(10);

// Gate: tasks Wait until the test Opens it.
class Gate {
 public:
  void Open() {
    std::lock_guard lock(mu_);
    open_ = true;
    cv_.notify_all();
  }
  bool Wait() {
    std::unique_lock lock(mu_);
    return cv_.wait_for(lock, kHangLimit, [&] { return open_; });
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  bool open_ = false;
};

// Rendezvous: ArriveAndWait returns true once n parties have arrived, i.e. they ran at once.
class Rendezvous {
 public:
  explicit Rendezvous(int n) : left_(n) {}
  bool ArriveAndWait() {
    std::unique_lock lock(mu_);
    if (--left_ <= 0) cv_.notify_all();
    return cv_.wait_for(lock, kHangLimit, [&] { return left_ <= 0; });
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  int left_;
};

// Runs f when the scope ends, also when an assertion leaves the test early: declared after the
// locals that tasks use, it stops those tasks before the locals go.
template <class F>
struct AtScopeExit {
  F f;
  ~AtScopeExit() { f(); }
};
template <class F>
AtScopeExit(F) -> AtScopeExit<F>;

}  // namespace runtimetest
