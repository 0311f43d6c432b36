// ShellJobs: the command lines one plug-in runs. Each run is the shell (utils::Shell() "-c" line)
// as the leader of a process group of its own, started and waited for on a thread of its own;
// its standard streams are the null device (no output is kept) and it inherits none of the
// host's descriptors. Every child is reaped by its run's thread.
//
// StopAll ends what is running: SIGTERM to each run's process group, SIGKILL to the groups still
// there after kStopGrace; then it joins every run's thread and refuses later runs. The
// destructor calls it. A group is signalled only while its leader is not yet reaped, so a
// signal can never reach a process that merely reuses the number.
//
// Hooks of a run, each optional, all called on the run's thread with no lock held: before()
// ahead of the start, after(end) once the child has ended (or could not start), fault(failure)
// when before or after throws (the run's child is still reaped).
//
// Threads: every member may be used from any thread; a hook must not call StopAll.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "foundation/date_time.h"
#include "foundation/error.h"
#include "foundation/panic.h"
#include "foundation/thread.h"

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
  ShellRunEnd Run(const std::string& line);
  void Started(pid_t pid);
  void Exited();  // the leader has ended; it is reaped right after
  void Ended(ShellRunEnd end);
  void Signal(int sig);

  mutable std::mutex mu_;
  mutable std::condition_variable cv_;
  pid_t pid_ = -1;          // the group's leader while it is not reaped
  bool stop_ = false;       // asked to stop before it started
  std::optional<ShellRunEnd> end_;
};

class ShellJobs {
 public:
  static constexpr std::chrono::seconds kStopGrace{3};

  ShellJobs() = default;
  ~ShellJobs() { StopAll(); }
  ShellJobs(const ShellJobs&) = delete;
  ShellJobs& operator=(const ShellJobs&) = delete;

  // Starts a run of line; the error when the jobs are stopped or no thread could be started.
  utils::Result<std::shared_ptr<ShellJob>> Start(const std::string& line, ShellRunHooks hooks);
  void StopAll();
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

  mutable std::mutex mu_;  // guards entries_ and stopped_
  std::list<Entry> entries_;
  bool stopped_ = false;
};

}  // namespace plugins
