// zuknet::ConnThreads: the threads of one network server (its accept loop and its connections),
// owned and joined, never detached.
//
// Start runs fn on a new thread of the set. A thread that ends joins the thread that ended before
// it (that one has nothing left to do), so at most one ended thread waits to be joined at any
// time, however many connections come and go. JoinAll waits for every thread of the set but the
// calling one to end, joins them, and returns how many still run when the limit passes; called
// on one of the set's own threads it leaves that thread running (it is joined when the next
// thread ends, by the next JoinAll or by the destructor). No lock is held while joining, and no
// thread joins itself.
//
// The destructor joins what is left; run on one of the set's threads (an owner kept alive by its
// threads and dropped by the last of them), it detaches that one thread, which is ending.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "foundation/core/error.h"
#include "foundation/threads/thread.h"

namespace zuknet {

class ConnThreads {
 public:
  static constexpr std::chrono::milliseconds kNoLimit = std::chrono::milliseconds::max();

  ConnThreads();
  ~ConnThreads();
  ConnThreads(const ConnThreads&) = delete;
  ConnThreads& operator=(const ConnThreads&) = delete;

  // The error when no thread could start; fn has not run then.
  utils::Error Start(const std::string& name, std::function<void()> fn);
  int JoinAll(std::chrono::milliseconds limit = kNoLimit);
  bool OnOwnThread() const;  // the calling thread is one of the set's
  size_t Running() const;

 private:
  struct State {
    mutable std::mutex mu;  // guards the fields below
    std::condition_variable cv;
    std::map<uint64_t, utils::Thread> running;
    utils::Thread ended;  // the last thread that ended, not yet joined
    uint64_t nextId = 0;
  };
  static void Finish(State& state, uint64_t id);

  const std::shared_ptr<State> state_;  // shared with the threads, which may outlive the set
};

}  // namespace zuknet
