// NoDestructor<T>: a process-wide instance that is built on first use and never destroyed.
// Threads that still run while the process exits (pool workers, the time wheel, reapers) may
// then go on using it safely; its memory is returned with the process.
//
//   static NoDestructor<Registry> registry;   // inside a function
//   registry->Find(...);
#pragma once

#include <new>
#include <utility>

namespace utils {

template <class T>
class NoDestructor {
 public:
  template <class... Args>
  explicit NoDestructor(Args&&... args) {
    new (storage_) T(std::forward<Args>(args)...);
  }
  NoDestructor(const NoDestructor&) = delete;
  NoDestructor& operator=(const NoDestructor&) = delete;
  ~NoDestructor() = default;  // deliberately leaves the instance alive

  T& operator*() { return *get(); }
  T* operator->() { return get(); }
  T* get() { return std::launder(reinterpret_cast<T*>(storage_)); }

 private:
  alignas(T) unsigned char storage_[sizeof(T)];
};

}  // namespace utils
