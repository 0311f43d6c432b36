// Child processes of the host.
//
// SpawnQuiet starts program with the given arguments (argv[0] is program itself). The child's
// standard input, output and error are the null device; it inherits the environment and the
// working directory, gets default signal dispositions and an empty signal mask, and inherits
// none of the host's other descriptors, whether or not they were opened close-on-exec.
//
// Every child must be reaped: WaitChild waits for one and turns its end into an error ("exit
// status 3", "signal: killed"; none for status 0). ChildReaper collects children that nobody
// waits for, on a thread of its own, so that handing a child over never blocks the caller.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <mutex>
#include <string>
#include <vector>

#include "foundation/core/error.h"
#include "foundation/core/unique_fd.h"
#include "foundation/threads/thread.h"

namespace utils {

struct SpawnOptions {
  // The child leads a new process group (its pid is the group id), so that it and everything
  // it starts can be stopped together with killpg.
  bool own_process_group = false;
};

// The pid, or "fork/exec <program>: <reason>" when the child could not be started.
Result<pid_t> SpawnQuiet(const std::string& program, const std::vector<std::string>& args,
                         SpawnOptions options = {});
Error WaitChild(pid_t pid);
// The text of a wait status that is not a clean exit: "exit status N", "signal: <name>".
std::string WaitStatusText(int status);

// Reaps adopted children as they end. A child's end is seen at once through a process file
// descriptor where the kernel offers one (Linux 5.3 and later), else within kPollInterval.
// The destructor stops and joins the thread; children still running then stay unreaped.
class ChildReaper {
 public:
  static constexpr int kPollIntervalMs = 200;

  ChildReaper();
  ~ChildReaper();
  ChildReaper(const ChildReaper&) = delete;
  ChildReaper& operator=(const ChildReaper&) = delete;

  // The process-wide reaper (never destroyed).
  static ChildReaper& Default();

  // Takes pid over; returns at once. The error only tells that the reaper thread could not be
  // started yet; the child stays adopted and a later Adopt tries again.
  Error Adopt(pid_t pid);
  // Adopted children not reaped yet.
  size_t Pending() const;

 private:
  struct Child {
    pid_t pid;
    UniqueFd pidfd;  // invalid when the kernel offers none
  };
  void Loop();
  void Wake();

  mutable std::mutex mu_;
  std::vector<Child> children_;  // guarded by mu_; only the reaper thread removes entries
  bool stop_ = false;            // guarded by mu_
  UniqueFd wake_;                // eventfd that interrupts the reaper's wait
  Thread thread_;                // started by the first Adopt, guarded by mu_
};

}  // namespace utils
