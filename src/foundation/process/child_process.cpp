#include "foundation/process/child_process.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <string.h>
#include <sys/eventfd.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>

#include "foundation/core/no_destructor.h"
#include "foundation/core/os_error.h"
#include "foundation/process/spawn_settings.h"

extern char** environ;

namespace utils {
namespace {

std::string SignalName(int sig) {
  const char* descr = sigdescr_np(sig);
  std::string name = descr ? descr : "signal " + std::to_string(sig);
  if (!name.empty()) name[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(name[0])));
  return name;
}

UniqueFd OpenPidFd(pid_t pid) {
#ifdef SYS_pidfd_open
  const long fd = ::syscall(SYS_pidfd_open, pid, 0);  // opened close-on-exec
  if (fd >= 0) return UniqueFd(static_cast<int>(fd));
#else
  (void)pid;
#endif
  return UniqueFd();
}

// True when pid has ended and is collected (or is no child of ours any more).
bool Reaped(pid_t pid) {
  int status;
  const pid_t rc = ::waitpid(pid, &status, WNOHANG);
  return rc == pid || (rc < 0 && errno == ECHILD);
}

}  // namespace

Result<pid_t> SpawnQuiet(const std::string& program, const std::vector<std::string>& args, SpawnOptions options) {
  // Standard streams on the null device, every other descriptor closed, signals as new.
  SpawnSettings setup;
  setup.OpenNull(0, O_RDONLY).OpenNull(1, O_WRONLY).Dup(1, 2).CloseFrom(3).DefaultSignals();
  if (options.own_process_group) setup.NewProcessGroup();
  if (int rc = setup.Failure()) return {-1, PathError("fork/exec", program, rc)};
  std::vector<char*> argv;
  argv.reserve(args.size() + 2);
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  pid_t pid = -1;
  const int rc = ::posix_spawn(&pid, program.c_str(), setup.actions(), setup.attr(), argv.data(), environ);
  if (rc != 0) return {-1, PathError("fork/exec", program, rc)};
  return {pid, Error()};
}

std::string WaitStatusText(int status) {
  std::string text;
  if (WIFEXITED(status)) {
    text = "exit status " + std::to_string(WEXITSTATUS(status));
  } else if (WIFSIGNALED(status)) {
    text = "signal: " + SignalName(WTERMSIG(status));
    if (WCOREDUMP(status)) text += " (core dumped)";
  } else {
    text = "wait status " + std::to_string(status);
  }
  return text;
}

Error WaitChild(pid_t pid) {
  int status = 0;
  pid_t rc;
  do {
    rc = ::waitpid(pid, &status, 0);
  } while (rc < 0 && errno == EINTR);
  if (rc < 0) return Error::New("wait: " + ErrnoText(errno));
  if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return Error();
  return Error::New(WaitStatusText(status));
}

ChildReaper::ChildReaper() : wake_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

ChildReaper::~ChildReaper() {
  {
    std::lock_guard<std::mutex> lock(mu_);
    stop_ = true;
  }
  Wake();
  thread_.Join();
}

ChildReaper& ChildReaper::Default() {
  static NoDestructor<ChildReaper> reaper;
  return *reaper;
}

Error ChildReaper::Adopt(pid_t pid) {
  UniqueFd pidfd = OpenPidFd(pid);
  Error err;
  {
    std::lock_guard<std::mutex> lock(mu_);
    children_.push_back(Child{pid, std::move(pidfd)});
    if (!thread_.Joinable()) err = thread_.Start("child-reaper", [this] { Loop(); });
  }
  Wake();
  return err;
}

size_t ChildReaper::Pending() const {
  std::lock_guard<std::mutex> lock(mu_);
  return children_.size();
}

void ChildReaper::Wake() {
  if (!wake_.Valid()) return;
  const uint64_t one = 1;
  [[maybe_unused]] const ssize_t n = ::write(wake_.Get(), &one, sizeof one);
}

void ChildReaper::Loop() {
  std::vector<pollfd> fds;
  for (;;) {
    bool poll_timer = !wake_.Valid();
    fds.clear();
    if (wake_.Valid()) fds.push_back(pollfd{wake_.Get(), POLLIN, 0});
    {
      std::lock_guard<std::mutex> lock(mu_);
      if (stop_) return;
      // Collect what has ended; entries are removed only here, so the descriptors polled below
      // stay open while the lock is not held.
      std::erase_if(children_, [](const Child& c) { return Reaped(c.pid); });
      for (const Child& c : children_) {
        if (c.pidfd.Valid()) {
          fds.push_back(pollfd{c.pidfd.Get(), POLLIN, 0});
        } else {
          poll_timer = true;
        }
      }
    }
    const int rc = ::poll(fds.data(), fds.size(), poll_timer ? kPollIntervalMs : -1);
    if (rc > 0 && wake_.Valid() && (fds[0].revents & POLLIN)) {
      uint64_t count;
      [[maybe_unused]] const ssize_t n = ::read(wake_.Get(), &count, sizeof count);
    }
  }
}

}  // namespace utils
