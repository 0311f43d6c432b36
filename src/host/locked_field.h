// plgbase: ReadLocked and WriteLocked, a field read (as a copy) or written under the mutex that
// guards it.
#pragma once

#include <mutex>
#include <utility>

namespace plgbase {

template <class T>
T ReadLocked(std::mutex& mu, const T& field) {
  std::lock_guard lock(mu);
  return field;
}

template <class T, class V>
void WriteLocked(std::mutex& mu, T& field, V&& value) {
  std::lock_guard lock(mu);
  field = std::forward<V>(value);
}

}  // namespace plgbase
