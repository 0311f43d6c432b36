// platform::os::Thread: a joinable thread started with a chosen stack size and a name. The
// platform layer starts its own threads (accept loops, connection threads) through it, since
// std::thread cannot set a stack size. The destructor joins, so a thread never outlives its
// handle by accident; Detach lets it go on its own.
//
// Stacks are the thread's own mapping, given back whole once the thread has been joined, not
// glibc's: glibc keeps the stacks of ended threads in a cache of up to 40 MiB, each with its top
// pages (the thread's descriptor and TLS, its last frames) resident, so after a burst of 256
// connection threads 172 cached stacks of 256 KiB held 2.6 MiB for nothing. A few ended stacks
// are kept for the next threads with none of their pages resident (kKeptStacks). A detached
// thread is joined without waiting once it has ended: by the next Start or Detach, or by
// ReapEndedThreads (the host's memory trim calls it once a second). Under the sanitizers, whose
// heap is theirs, glibc makes the stacks.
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
// Ended threads' stacks kept mapped (none of their pages resident) for the next threads.
inline constexpr size_t kKeptStacks = 8;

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

  // The mapping of a thread's stack (a guard page below it); empty when glibc made the stack.
  struct Stack {
    void* base = nullptr;
    size_t length = 0;
  };

 private:
  pthread_t handle_{};
  bool joinable_ = false;
  Stack stack_;
};

// Joins the detached threads that have ended, without waiting for the others, and gives their
// stacks back. Returns how many detached threads are still running.
size_t ReapEndedThreads();
// Stack mappings of threads started here that are not given back yet (running, or ended and
// not joined), for tests.
size_t LiveThreadStacks();

}  // namespace platform::os
