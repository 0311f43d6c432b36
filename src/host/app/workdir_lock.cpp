#include "host/app/workdir_lock.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <charconv>
#include <cstring>
#include <mutex>
#include <string_view>

#include "foundation/core/no_destructor.h"
#include "foundation/core/os_error.h"
#include "foundation/core/unique_fd.h"
#include "foundation/text/strings.h"
#include "foundation/variant/sprintf.h"

namespace app {
namespace {

// The lock file holds a few short lines; more is not read.
constexpr size_t kReadAtMost = 256;

struct LockState {
  std::mutex mu;  // guards the file's content
  utils::UniqueFd fd;
  utils::Time started;
};

LockState& State() {
  static utils::NoDestructor<LockState> state;
  return *state;
}

std::string AbsoluteLockPath() {
  char buf[4096];
  if (::getcwd(buf, sizeof buf) == nullptr) return kWorkDirLockFile;
  std::string dir = buf;
  if (dir.empty() || dir.back() != '/') dir += "/";
  return dir + kWorkDirLockFile;
}

std::string ReadContent(int fd) {
  char buf[kReadAtMost];
  const ssize_t got = ::pread(fd, buf, sizeof buf, 0);
  return got > 0 ? std::string(buf, static_cast<size_t>(got)) : std::string();
}

// The value after "<key> " on its own line; "" when there is none.
std::string_view Field(std::string_view content, std::string_view key) {
  for (std::string_view rest = content; !rest.empty();) {
    const size_t end = rest.find('\n');
    const std::string_view line = rest.substr(0, end);
    if (line.size() > key.size() && line.starts_with(key) && line[key.size()] == ' ')
      return line.substr(key.size() + 1);
    if (end == std::string_view::npos) break;
    rest.remove_prefix(end + 1);
  }
  return {};
}

int64_t Number(std::string_view text) {
  int64_t v = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
  return ec == std::errc() ? v : 0;
}

utils::PreviousRun PreviousOf(std::string_view content) {
  utils::PreviousRun run;
  const std::string_view started = Field(content, "started");
  const std::string_view lived = Field(content, "lived");
  if (started.empty() || (lived != "0" && lived != "1")) return run;  // no record of ours
  const size_t dot = started.find('.');
  run.known = true;
  run.started = utils::Time::FromUnix(Number(started.substr(0, dot)),
                                      dot == std::string_view::npos ? 0 : Number(started.substr(dot + 1)),
                                      utils::Zone::UTC());
  run.lived = lived == "1";
  return run;
}

// Replaces the file's content with this run's facts; under State().mu.
void WriteContent(LockState& s, bool lived) {
  const std::string content =
      utils::Sprintf("pid %d\nstarted %d.%09d\nlived %d\n", static_cast<int64_t>(::getpid()),
                     s.started.Unix(), static_cast<int64_t>(s.started.Nanosecond()), lived ? 1 : 0);
  if (::ftruncate(s.fd.Get(), 0) != 0) return;
  const ssize_t wrote = ::pwrite(s.fd.Get(), content.data(), content.size(), 0);
  (void)wrote;  // a record that could not be written leaves the next start knowing nothing
}

}  // namespace

WorkDirLock LockWorkDir() {
  WorkDirLock out;
  const std::string path = AbsoluteLockPath();
  utils::UniqueFd fd(::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0644));
  if (!fd.Valid()) {
    out.warning = utils::Sprintf("one host to a working directory is not enforced: %s",
                                 utils::PathError("open", path, errno).Text());
    return out;
  }
  if (::flock(fd.Get(), LOCK_EX | LOCK_NB) != 0) {
    const int err = errno;
    if (err != EWOULDBLOCK) {
      out.warning = utils::Sprintf("one host to a working directory is not enforced: flock %s: %s", path,
                                   std::strerror(err));
      return out;
    }
    const std::string content = ReadContent(fd.Get());
    const std::string_view pid = Field(content, "pid");
    out.refused = utils::Error::New(utils::Sprintf(
        "another host (process %s) runs in this working directory and holds %s: this one does not start",
        pid.empty() ? std::string("unknown") : std::string(pid), path));
    return out;
  }
  out.previous = PreviousOf(ReadContent(fd.Get()));
  LockState& s = State();
  std::lock_guard lock(s.mu);
  s.fd = std::move(fd);
  s.started = utils::Time::Now();
  WriteContent(s, false);
  return out;
}

void MarkRunLived() {
  LockState& s = State();
  std::lock_guard lock(s.mu);
  if (s.fd.Valid()) WriteContent(s, true);
}

}  // namespace app
