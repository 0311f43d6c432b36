// ShellJobs: the command lines one plug-in runs. Each run is the shell (utils::Shell() "-c" line)
// as the leader of a process group of its own, started and waited for on a thread of its own;
// its standard streams are the null device (no output is kept) and it inherits none of the
// host's descriptors. Every child is reaped by its run's thread.
//
// A run keeps its ShellJobs alive (make them with std::make_shared) until it has ended, so a
// command outlives the plug-in that started it: a maintenance script is never cut off half-way
// because its runner was re-typed or released. The destructor runs once the last run is over
// (on that run's thread, or wherever the last owner lets go) and joins every run's thread.
//
// Hooks of a run, each optional, all called on the run's thread with no lock held: before()
// ahead of the start, after(end) once the child has ended (or could not start), fault(failure)
// when before or after throws (the run's child is still reaped).
//
// At most MaxRuns() runs are under way at once (kDefaultMaxRuns unless set): Start refuses one
// more with "正在执行的命令数已达上限[%d], 请稍后再试" and starts nothing; runs already going
// keep going.
//
// Threads: every member may be used from any thread.
#pragma once

#include <atomic>
#include <condition_variable>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "foundation/core/error.h"
#include "foundation/threads/panic.h"
#include "foundation/threads/thread.h"
#include "foundation/variant/date_time.h"

namespace plugins {

struct ShellRunEnd {
  bool started = false;  // false: the shell could not be started (err says why)
  utils::Error err;      // the start failure or the end ("exit status 1"); none for status 0
};

struct ShellRunHooks {
  std::function<void()> before;
  std::function<void(const ShellRunEnd& end)> after;
  std::function<void(const utils::PanicInfo& failure)> fault;
};

// One run; shared by its thread, its owner and whoever waits for it.
class ShellJob {
 public:
  // The run's end once it is there within d; nullopt while it still runs.
  std::optional<ShellRunEnd> WaitFor(utils::Duration d) const;

 private:
  friend class ShellJobs;
  // Starts the shell with line, waits for it and reaps it.
  static ShellRunEnd Run(const std::string& line);
  void Ended(ShellRunEnd end);

  mutable std::mutex mu_;
  mutable std::condition_variable cv_;
  std::optional<ShellRunEnd> end_;
};

class ShellJobs : public std::enable_shared_from_this<ShellJobs> {
 public:
  ShellJobs() = default;
  ~ShellJobs();
  ShellJobs(const ShellJobs&) = delete;
  ShellJobs& operator=(const ShellJobs&) = delete;

  static constexpr int kDefaultMaxRuns = 8;

  // Starts a run of line; the error when MaxRuns() runs are under way or no thread could be
  // started.
  utils::Result<std::shared_ptr<ShellJob>> Start(const std::string& line, ShellRunHooks hooks);
  void SetMaxRuns(int n) { max_runs_.store(n > 0 ? n : kDefaultMaxRuns); }
  int MaxRuns() const { return max_runs_.load(); }
  // Runs whose thread has not finished yet.
  size_t Running() const;

 private:
  struct Entry {
    std::shared_ptr<ShellJob> job;
    std::shared_ptr<std::atomic<bool>> finished;
    utils::Thread thread;
  };
  // Joins the threads of finished runs; under mu_.
  void JoinFinished();

  std::atomic<int> max_runs_{kDefaultMaxRuns};
  mutable std::mutex mu_;  // guards entries_
  std::list<Entry> entries_;
};

}  // namespace plugins
