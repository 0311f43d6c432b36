// WaitGroup: a count of pending jobs that threads can wait on. Add before starting a job, Done
// when it ends; Wait returns once the count is zero. A count below zero is a programming error
// (a Panic "sync: negative WaitGroup counter").
//
// WaitFor(group, timeout): true when the count reached zero within the timeout (steady clock).
// ExecTimeOut(fn, timeout): runs fn on a new thread and waits at most timeout; true when fn
// ended in time. A slow fn is not stopped; it runs to its end on its own thread. fn runs under
// the panic catcher like every thread the library starts, and a failure ends it too.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>

#include "foundation/variant/date_time.h"

namespace utils {

class WaitGroup {
 public:
  void Add(int64_t delta);
  void Done() { Add(-1); }
  void Wait();
  bool WaitFor(Duration timeout);

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  int64_t count_ = 0;  // guarded by mu_
};

bool WaitFor(WaitGroup& group, Duration timeout);
bool ExecTimeOut(std::function<void()> fn, Duration timeout);

}  // namespace utils
