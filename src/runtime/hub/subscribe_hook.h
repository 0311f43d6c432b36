// HookSlot<F>: a function slot that the owner may set at any time while other threads call
// through it. Get hands out the function set last (empty when none), kept alive for the caller;
// while no function is set, Get costs one atomic load.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <utility>

#include "foundation/core/atomic_shared.h"

namespace utils {

template <class F>
class HookSlot {
 public:
  void Set(F fn) {
    const bool set = static_cast<bool>(fn);
    fn_.store(set ? std::make_shared<const F>(std::move(fn)) : nullptr);
    set_.store(set, std::memory_order_release);
  }
  std::shared_ptr<const F> Get() const {
    if (!set_.load(std::memory_order_acquire)) return nullptr;
    return fn_.load();
  }

 private:
  AtomicShared<const F> fn_;
  std::atomic<bool> set_{false};
};

}  // namespace utils
