// SafeList<T>: an ordered list of values (duplicates allowed) under a reader/writer lock, safe
// from any thread. Values are compared with == (for Variant: same kind and equal value; for
// shared pointers: identity). ForEach and Range walk a copy taken under the read lock and call
// the function without the lock held, so the function may change the list; that affects later
// walks only. The asynchronous logger keeps its writers in one.
#pragma once

#include <algorithm>
#include <mutex>
#include <shared_mutex>
#include <utility>
#include <vector>

#include "foundation/variant/variant.h"

namespace utils {

template <class T = Variant>
class SafeList {
 public:
  SafeList() { list_.reserve(kReserve); }

  void Add(T value) {
    std::unique_lock lock(lock_);
    list_.push_back(std::move(value));
  }

  // Appends value unless an equal one is present; true when it was appended.
  bool AddIfNoExists(T value) {
    std::unique_lock lock(lock_);
    if (std::find(list_.begin(), list_.end(), value) != list_.end()) return false;
    list_.push_back(std::move(value));
    return true;
  }

  // Removes the first equal value, keeping the order of the rest; true when one was found.
  bool Remove(const T& value) {
    std::unique_lock lock(lock_);
    auto it = std::find(list_.begin(), list_.end(), value);
    if (it == list_.end()) return false;
    list_.erase(it);
    return true;
  }

  bool Exists(const T& value) const {
    std::shared_lock lock(lock_);
    return std::find(list_.begin(), list_.end(), value) != list_.end();
  }

  void Clear() {
    std::vector<T> fresh;
    fresh.reserve(kReserve);
    std::unique_lock lock(lock_);
    list_.swap(fresh);
  }

  int Count() const {
    std::shared_lock lock(lock_);
    return static_cast<int>(list_.size());
  }

  template <class Fn>
  void ForEach(Fn&& fn) const {
    for (const T& v : Snapshot()) fn(v);
  }

  // A copy of the list as it stands.
  std::vector<T> Snapshot() const {
    std::shared_lock lock(lock_);
    return list_;
  }

  // As ForEach, stopping after the first call that answers false.
  template <class Fn>
  void Range(Fn&& fn) const {
    for (const T& v : Snapshot()) {
      if (!fn(v)) return;
    }
  }

 private:
  static constexpr size_t kReserve = 1024;

  mutable std::shared_mutex lock_;
  std::vector<T> list_;
};

}  // namespace utils
