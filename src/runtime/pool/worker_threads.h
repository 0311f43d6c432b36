// WorkerThreads: the thread handles of a pool whose workers may leave on their own (idle exits).
// Start runs a worker on a small-stack named thread; the worker's last act is Finished(id), after
// which JoinFinished joins it. JoinAll joins every worker but the calling thread's own (a worker
// that stops its own pool), and the destructor does the same, detaching the calling thread's
// handle when the last owner goes on that very worker. The owner keeps itself alive while its
// workers run (each worker holds a reference), so the handles never outlive what they serve.
#pragma once

#include <cstdint>
#include <functional>
#include <list>
#include <mutex>
#include <string>

#include "foundation/core/error.h"
#include "foundation/threads/thread.h"

namespace utils {

class WorkerThreads {
 public:
  WorkerThreads() = default;
  ~WorkerThreads();
  WorkerThreads(const WorkerThreads&) = delete;
  WorkerThreads& operator=(const WorkerThreads&) = delete;

  // Starts fn(id) on a new thread; the error when no thread could be started (fn does not run).
  Error Start(const std::string& name, std::function<void(uint64_t id)> fn);
  void Finished(uint64_t id);
  void JoinFinished() { Join(false); }
  void JoinAll() { Join(true); }

 private:
  struct Slot {
    uint64_t id = 0;
    Thread thread;
    bool done = false;
  };
  void Join(bool all);

  std::mutex mu_;  // guards the fields below
  uint64_t next_id_ = 0;
  std::list<Slot> slots_;
};

}  // namespace utils
