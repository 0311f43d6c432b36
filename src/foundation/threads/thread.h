// Threads of the host: every thread the system starts goes through StartThread, which gives it
// a small stack (256 KiB; more under the sanitizers, whose frames are larger) and a name.
// Thread is the owning handle: its destructor joins, so a thread never outlives its owner by
// accident; Detach lets a fire-and-forget thread go.
//
// GetCurrentTaskID numbers threads: positive, fixed for the thread's life, distinct among live
// threads (drawn from one atomic counter on a thread's first call).
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <utility>

#include "foundation/core/error.h"
#include "platform/os/thread.h"

namespace utils {

inline constexpr size_t kDefaultThreadStack = platform::os::kSmallStack;

class Thread {
 public:
  Thread() = default;

  // Starts fn on a new thread, joining first any thread this handle held. On failure (no
  // resources) fn does not run, the handle is not joinable and the error names the cause.
  Error Start(const std::string& name, std::function<void()> fn, size_t stack = kDefaultThreadStack) {
    return thread_.Start(name, stack, std::move(fn));
  }

  bool Joinable() const { return thread_.Joinable(); }
  void Join() { thread_.Join(); }  // no-op when not joinable; must not be called from the thread itself
  void Detach() { thread_.Detach(); }
  bool IsCurrent() const { return thread_.IsCurrent(); }  // true on the thread this handle started

 private:
  platform::os::Thread thread_;
};

// Starts fn on a detached thread; the error when it could not start.
Error StartDetached(std::string name, std::function<void()> fn, size_t stack = kDefaultThreadStack);

uint64_t GetCurrentTaskID();

}  // namespace utils
