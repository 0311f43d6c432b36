// HookSlot<F>: a function slot that the owner may set at any time while other threads call
// through it. Get hands out the function set last (empty when none), kept alive for the caller.
#pragma once

#include <functional>
#include <memory>
#include <utility>

#include "foundation/atomic_shared.h"

namespace utils {

template <class F>
class HookSlot {
 public:
  void Set(F fn) { fn_.store(fn ? std::make_shared<const F>(std::move(fn)) : nullptr); }
  std::shared_ptr<const F> Get() const { return fn_.load(); }

 private:
  AtomicShared<const F> fn_;
};

}  // namespace utils
