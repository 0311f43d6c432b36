// app: one host to a working directory. LockWorkDir opens (making it) the lock file
// "plghost.lock" in the working directory, close-on-exec so that no command the host starts
// inherits it, and takes an exclusive lock on it without waiting. The lock is held until the
// process ends, however it ends (the system lets it go with the descriptor), so a second host
// started in the same directory finds it held and refuses to start, naming the holder.
//
// The file also tells the next start about this run, one fact a line: "pid <n>", "started
// <unix seconds>.<nanoseconds>", "lived <0|1>"; MarkRunLived sets "lived 1" once the run has
// lived (utils::kRunLivedFor), which the log rotation of the next start reads.
//
// A directory where the file cannot be made or locked (read-only, a file system without locks)
// is no reason not to start: LockWorkDir then answers a warning and nothing known of the
// previous run.
//
// Threads: LockWorkDir once, at the start; MarkRunLived from any thread.
#pragma once

#include <string>

#include "foundation/core/error.h"
#include "runtime/log/log_generations.h"

namespace app {

inline constexpr char kWorkDirLockFile[] = "plghost.lock";

struct WorkDirLock {
  utils::Error refused;         // another host holds the lock: this one must not start
  std::string warning;          // the lock could not be taken for another cause; the host goes on
  utils::PreviousRun previous;  // what the file said of the run before this one
};

WorkDirLock LockWorkDir();
void MarkRunLived();

}  // namespace app
