#include "platform/os/create_below.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

namespace platform::os {
namespace {

// An owned directory descriptor.
class DirFd {
 public:
  explicit DirFd(int fd) : fd_(fd) {}
  ~DirFd() {
    if (fd_ >= 0) ::close(fd_);
  }
  DirFd(const DirFd&) = delete;
  DirFd& operator=(const DirFd&) = delete;
  int get() const { return fd_; }
  void reset(int fd) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = fd;
  }

 private:
  int fd_;
};

constexpr int kDirFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

std::vector<std::string> Elements(std::string_view rel) {
  std::vector<std::string> out;
  while (!rel.empty()) {
    const size_t slash = rel.find('/');
    const std::string_view part = rel.substr(0, slash);
    if (!part.empty() && part != ".") out.emplace_back(part);
    if (slash == std::string_view::npos) break;
    rel.remove_prefix(slash + 1);
  }
  return out;
}

// The subdirectory name of parent, made when missing; -1 with errno on failure.
int OpenOrMakeDir(int parent, const std::string& name) {
  int fd = ::openat(parent, name.c_str(), kDirFlags);
  if (fd < 0 && errno == ENOENT) {
    if (::mkdirat(parent, name.c_str(), 0777) != 0 && errno != EEXIST) return -1;
    fd = ::openat(parent, name.c_str(), kDirFlags);
  }
  return fd;
}

}  // namespace

int CreateFileBelow(const std::string& dir, std::string_view rel, CreateMode mode, int& fd) {
  fd = -1;
  const std::vector<std::string> parts = Elements(rel);
  if (parts.empty() || rel.back() == '/') return EISDIR;
  for (const std::string& part : parts) {
    if (part == "..") return EINVAL;
  }
  DirFd at(::open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (at.get() < 0) return errno;
  for (size_t i = 0; i + 1 < parts.size(); ++i) {
    const int next = OpenOrMakeDir(at.get(), parts[i]);
    if (next < 0) return errno;
    at.reset(next);
  }
  const char* name = parts.back().c_str();
  if (mode == CreateMode::kReplace && ::unlinkat(at.get(), name, 0) != 0 && errno != ENOENT) return errno;
  fd = ::openat(at.get(), name, O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0666);
  return fd < 0 ? errno : 0;
}

}  // namespace platform::os
