// MadeOnce<T>: the holder of a process-wide shared object that is made on first use and never
// destroyed, so threads it runs may go on using it until the process ends. Keep one in a
// function-local NoDestructor.
//
// Make(make) runs make() once: a caller that loses the race waits for the winner instead of
// sleeping and guessing. When make() throws (out of memory, a failed start) the object stays
// unmade and the next Make tries again. Get() is the object, or null while it is not made.
#pragma once

#include <atomic>
#include <exception>
#include <memory>
#include <mutex>

namespace utils {

template <class T>
class MadeOnce {
 public:
  // True when the object is made, by this call or before; made_here (when given) is set when
  // this very call made it.
  template <class Factory>
  bool Make(Factory&& make, bool* made_here = nullptr) {
    if (made_.load(std::memory_order_acquire)) return true;
    try {
      std::call_once(once_, [&] {
        ref_ = make();
        made_.store(true, std::memory_order_release);
        if (made_here != nullptr) *made_here = true;
      });
    } catch (const std::exception&) {
      return false;
    }
    return made_.load(std::memory_order_acquire);
  }

  std::shared_ptr<T> Get() const { return made_.load(std::memory_order_acquire) ? ref_ : nullptr; }

 private:
  std::once_flag once_;
  std::atomic<bool> made_{false};
  std::shared_ptr<T> ref_;  // written once, before made_ is set; read only after
};

}  // namespace utils
