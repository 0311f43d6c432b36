// platform::os::ReadLocked and WriteLocked (utils::ReadLocked, WriteLocked): one field read (as a copy) or written under the mutex that guards
// it, for the getters and setters that do nothing else. ReadLocked returns the copy made while the
// lock is held, so the caller may use it after the lock is released. WriteLocked's value is
// evaluated by the caller before the lock is taken; the assignment, and with it the end of the old
// value, happens under the lock.
#pragma once

#include <mutex>
#include <utility>

namespace platform::os {

template <class Mutex, class T>
T ReadLocked(Mutex& mu, const T& field) {
  std::lock_guard lock(mu);
  return field;
}

template <class Mutex, class T, class V>
void WriteLocked(Mutex& mu, T& field, V&& value) {
  std::lock_guard lock(mu);
  field = std::forward<V>(value);
}

}  // namespace platform::os
