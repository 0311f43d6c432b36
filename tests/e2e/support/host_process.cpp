#include "e2e/support/host_process.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "foundation/core/unique_fd.h"
#include "foundation/process/spawn_settings.h"
#include "support/tcp_peers.h"

#ifndef PLGHOST_EXECUTABLE
#error "PLGHOST_EXECUTABLE names the plghost executable the tests start"
#endif

extern char** environ;

namespace e2e {
namespace {

std::string SysError(std::string_view what) { return std::string(what) + ": " + std::strerror(errno); }

int CountIn(const std::string& text, std::string_view needle) {
  if (needle.empty()) return 0;
  int n = 0;
  for (size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + needle.size())) ++n;
  return n;
}

}  // namespace

HostProcess::HostProcess(HostOptions options) : options_(std::move(options)) {}

HostProcess::~HostProcess() {
  if (pid_ > 0 && !status_) Kill(SIGKILL);
  StopReaders();
  if (own_workdir_) {
    std::error_code ec;
    std::filesystem::remove_all(workdir_, ec);
  }
}

const std::string& HostProcess::DefaultExecutable() {
  static const std::string path = PLGHOST_EXECUTABLE;
  return path;
}

utils::Error HostProcess::Start() {
  if (pid_ > 0) return utils::Error::New("already started");
  if (options_.workdir.empty()) {
    std::string tmpl = (std::filesystem::temp_directory_path() / "plghost-e2e-XXXXXX").string();
    if (::mkdtemp(tmpl.data()) == nullptr) return utils::Error::New(SysError("mkdtemp"));
    workdir_ = tmpl;
    own_workdir_ = true;
  } else {
    workdir_ = options_.workdir;
  }
  for (const auto& [name, content] : options_.files) {
    const std::filesystem::path path = std::filesystem::path(workdir_) / name;
    std::error_code ec;
    std::filesystem::create_directories(path.parent_path(), ec);
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << content;
    if (!out.flush()) return utils::Error::New("cannot write " + path.string());
  }

  int out_pipe[2], err_pipe[2];
  if (::pipe2(out_pipe, O_CLOEXEC) != 0) return utils::Error::New(SysError("pipe"));
  utils::UniqueFd out_r(out_pipe[0]), out_w(out_pipe[1]);
  if (::pipe2(err_pipe, O_CLOEXEC) != 0) return utils::Error::New(SysError("pipe"));
  utils::UniqueFd err_r(err_pipe[0]), err_w(err_pipe[1]);

  const std::string program = options_.executable.empty() ? DefaultExecutable() : options_.executable;
  std::vector<std::string> args{options_.argv0.empty() ? program : options_.argv0};
  args.insert(args.end(), options_.args.begin(), options_.args.end());
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);

  // The child's own working directory, standard streams and clean signal state.
  utils::SpawnSettings setup;
  const bool own_stdout = options_.stdout_fd < 0;
  setup.ChangeDir(workdir_).OpenNull(0, O_RDONLY).Dup(own_stdout ? out_w.Get() : options_.stdout_fd, 1);
  setup.Dup(err_w.Get(), 2).DefaultSignals();
  int rc = setup.Failure();
  if (rc == 0) rc = ::posix_spawn(&pid_, program.c_str(), setup.actions(), setup.attr(), argv.data(), environ);
  if (rc != 0) {
    pid_ = -1;
    return utils::Error::New("spawn " + program + ": " + std::strerror(rc));
  }
  out_w.Reset();
  err_w.Reset();
  {
    std::lock_guard lock(mu_);
    open_streams_ = own_stdout ? 2 : 1;
  }
  if (own_stdout) readers_.emplace_back([this, fd = out_r.Release()] { ReadStream(fd, &stdout_); });
  readers_.emplace_back([this, fd = err_r.Release()] { ReadStream(fd, &stderr_); });
  return {};
}

void HostProcess::ReadStream(int fd, std::string* own) {
  utils::UniqueFd in(fd);
  char buf[4096];
  for (;;) {
    const ssize_t n = ::read(in.Get(), buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    std::lock_guard lock(mu_);
    own->append(buf, static_cast<size_t>(n));
    merged_.append(buf, static_cast<size_t>(n));
    changed_.notify_all();
  }
  std::lock_guard lock(mu_);
  --open_streams_;
  changed_.notify_all();
}

void HostProcess::StopReaders() {
  // The readers end when the process and every child that inherited its streams are gone.
  for (auto& t : readers_) t.join();
  readers_.clear();
}

std::string HostProcess::Stdout() const {
  std::lock_guard lock(mu_);
  return stdout_;
}

std::string HostProcess::Stderr() const {
  std::lock_guard lock(mu_);
  return stderr_;
}

std::string HostProcess::Output() const {
  std::lock_guard lock(mu_);
  return merged_;
}

int HostProcess::Count(std::string_view text) const {
  std::lock_guard lock(mu_);
  return CountIn(merged_, text);
}

std::string HostProcess::TextAfter(std::string_view marker) const {
  std::lock_guard lock(mu_);
  const size_t at = merged_.find(marker);
  if (at == std::string::npos) return {};
  const size_t begin = at + marker.size();
  const size_t end = merged_.find_first_of(" \t\r\n", begin);
  return merged_.substr(begin, end == std::string::npos ? std::string::npos : end - begin);
}

bool HostProcess::WaitForOutput(std::string_view text, std::chrono::milliseconds limit) {
  return WaitForCount(text, 1, limit);
}

bool HostProcess::WaitForCount(std::string_view text, int n, std::chrono::milliseconds limit) {
  std::unique_lock lock(mu_);
  return changed_.wait_for(lock, limit, [&] { return CountIn(merged_, text) >= n || open_streams_ == 0; }) &&
         CountIn(merged_, text) >= n;
}

bool HostProcess::Reaped(int options) {
  if (status_) return true;
  if (pid_ <= 0) return false;
  int status = 0;
  pid_t r;
  do {
    r = ::waitpid(pid_, &status, options);
  } while (r < 0 && errno == EINTR);
  if (r == pid_) status_ = status;
  return status_.has_value();
}

bool HostProcess::Running() { return pid_ > 0 && !Reaped(WNOHANG); }

std::optional<int> HostProcess::WaitExit(std::chrono::milliseconds limit) {
  if (pid_ <= 0) return std::nullopt;
  // A process descriptor wakes the wait when the process ends; without one, short naps.
  utils::UniqueFd pidfd(static_cast<int>(::syscall(SYS_pidfd_open, pid_, 0)));
  const auto until = std::chrono::steady_clock::now() + limit;
  while (!Reaped(WNOHANG)) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
    if (left.count() <= 0) return std::nullopt;
    if (pidfd.Valid()) {
      pollfd p{pidfd.Get(), POLLIN, 0};
      ::poll(&p, 1, static_cast<int>(left.count()));
    } else {
      std::this_thread::sleep_for(std::min(left, std::chrono::milliseconds(10)));
    }
  }
  return status_;
}

std::optional<int> HostProcess::Kill(int sig, std::chrono::milliseconds limit) {
  if (pid_ <= 0) return std::nullopt;
  if (!status_) ::kill(pid_, sig);
  if (auto status = WaitExit(limit)) return status;
  ::kill(pid_, SIGKILL);
  Reaped(0);
  return std::nullopt;
}

uint16_t FreeLoopbackPort() { return tcptest::FreePort(); }

}  // namespace e2e
