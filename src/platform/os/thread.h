// platform::os::Thread: a joinable thread started with a chosen stack size and a name. The
// platform layer starts its own threads (accept loops, connection threads) through it, since
// std::thread cannot set a stack size. The destructor joins, so a thread never outlives its
// handle by accident; Detach lets it go on its own.
#pragma once

#include <pthread.h>

#include <cstddef>
#include <functional>
#include <string>

#include "platform/os/error.h"

namespace platform::os {

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define PLATFORM_OS_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define PLATFORM_OS_SANITIZED 1
#endif
#endif

// The stack of a small thread: 256 KiB, and 1 MiB under the sanitizers, whose frames are larger.
#ifdef PLATFORM_OS_SANITIZED
inline constexpr size_t kSmallStack = 1024 * 1024;
#else
inline constexpr size_t kSmallStack = 256 * 1024;
#endif

class Thread {
 public:
  Thread() = default;
  Thread(Thread&& other) noexcept;
  Thread& operator=(Thread&& other) noexcept;
  Thread(const Thread&) = delete;
  Thread& operator=(const Thread&) = delete;
  ~Thread() { Join(); }

  // Starts fn on a new thread (joining any thread this handle held before). Returns no error on
  // success, else why the thread could not start; fn does not run then.
  Error Start(const std::string& name, size_t stack, std::function<void()> fn);

  bool Joinable() const { return joinable_; }
  void Join();  // no-op when not joinable; never call it from the thread itself
  void Detach();
  bool IsCurrent() const { return joinable_ && pthread_equal(handle_, pthread_self()); }  // called from the thread itself

 private:
  pthread_t handle_{};
  bool joinable_ = false;
};

}  // namespace platform::os
