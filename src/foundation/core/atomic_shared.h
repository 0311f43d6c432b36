// AtomicShared<T>: a std::shared_ptr slot that threads read and replace atomically.
//
// Built on the standard free functions (std::atomic_load ...), which guard the slot with one of a
// small pool of mutexes for the time of a pointer copy. std::atomic<std::shared_ptr> of GCC 12
// releases its internal lock bit with relaxed ordering after a load, a data race that
// ThreadSanitizer reports; these functions have none. A value replaced by store or a successful
// compare_exchange is destroyed after the slot's mutex is released.
#pragma once

#include <memory>
#include <utility>

namespace utils {

template <class T>
class AtomicShared {
 public:
  AtomicShared() = default;
  explicit AtomicShared(std::shared_ptr<T> p) : p_(std::move(p)) {}
  AtomicShared(const AtomicShared&) = delete;
  AtomicShared& operator=(const AtomicShared&) = delete;

  std::shared_ptr<T> load() const { return std::atomic_load(&p_); }
  void store(std::shared_ptr<T> v) { std::atomic_store(&p_, std::move(v)); }
  // Replaces the value by desired when it is expected (same pointer and owner); otherwise copies
  // the current value into expected and returns false.
  bool compare_exchange(std::shared_ptr<T>& expected, std::shared_ptr<T> desired) {
    return std::atomic_compare_exchange_strong(&p_, &expected, std::move(desired));
  }

 private:
  std::shared_ptr<T> p_;
};

}  // namespace utils
