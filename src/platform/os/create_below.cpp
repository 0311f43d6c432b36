#include "platform/os/create_below.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

#include "platform/os/thread_random.h"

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

int OpenDir(const std::string& dir) { return ::open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); }

// Opens (making them) the directories of rel below dir into at, and the last element into name.
int WalkBelow(const std::string& dir, std::string_view rel, DirFd& at, std::string& name) {
  const std::vector<std::string> parts = Elements(rel);
  if (parts.empty() || rel.back() == '/') return EISDIR;
  for (const std::string& part : parts) {
    if (part == "..") return EINVAL;
  }
  at.reset(OpenDir(dir));
  if (at.get() < 0) return errno;
  for (size_t i = 0; i + 1 < parts.size(); ++i) {
    const int next = OpenOrMakeDir(at.get(), parts[i]);
    if (next < 0) return errno;
    at.reset(next);
  }
  name = parts.back();
  return 0;
}

std::string RandomText(size_t n) {
  static constexpr char kAlphabet[] = "0123456789abcdefghijklmnopqrstuvwxyz";
  std::string out(n, '0');
  for (char& c : out) c = kAlphabet[ThreadRandom64() % (sizeof kAlphabet - 1)];
  return out;
}

}  // namespace

int CreateFileBelow(const std::string& dir, std::string_view rel, CreateMode mode, int& fd, const BelowCheck& check) {
  fd = -1;
  DirFd at(-1);
  std::string last;
  if (const int err = WalkBelow(dir, rel, at, last); err != 0) return err;
  if (check && !check(at.get(), last)) return EACCES;
  const char* name = last.c_str();
  if (mode == CreateMode::kReplace && ::unlinkat(at.get(), name, 0) != 0 && errno != ENOENT) return errno;
  const int keep = mode == CreateMode::kNew ? O_EXCL : O_TRUNC;
  fd = ::openat(at.get(), name, O_WRONLY | O_CREAT | keep | O_NOFOLLOW | O_CLOEXEC, 0666);
  return fd < 0 ? errno : 0;
}

int CreateTempIn(const std::string& dir, std::string_view prefix, std::string_view suffix, std::string& name,
                 int& fd) {
  fd = -1;
  const DirFd at(OpenDir(dir));
  if (at.get() < 0) return errno;
  for (int attempt = 0; attempt < 16; ++attempt) {
    name = std::string(prefix) + RandomText(16) + std::string(suffix);
    fd = ::openat(at.get(), name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd >= 0) return 0;
    if (errno != EEXIST) return errno;
  }
  return EEXIST;
}

int CreateUnnamedIn(const std::string& dir, int& fd) {
  fd = ::open(dir.empty() ? "." : dir.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0666);
  return fd >= 0 ? 0 : errno;
}

int NameUnnamedIn(int fd, const std::string& dir, std::string_view prefix, std::string_view suffix,
                  std::string& name) {
  const DirFd at(OpenDir(dir));
  if (at.get() < 0) return errno;
  const std::string self = "/proc/self/fd/" + std::to_string(fd);
  for (int attempt = 0; attempt < 16; ++attempt) {
    name = std::string(prefix) + RandomText(16) + std::string(suffix);
    // Through /proc: linking by descriptor itself (AT_EMPTY_PATH) needs a capability.
    if (::linkat(AT_FDCWD, self.c_str(), at.get(), name.c_str(), AT_SYMLINK_FOLLOW) == 0) return 0;
    if (errno != EEXIST) return errno;
  }
  return EEXIST;
}

int MoveIntoBelow(const std::string& dir, const std::string& name, std::string_view rel, CreateMode mode,
                  const BelowCheck& check) {
  const DirFd from(OpenDir(dir));
  if (from.get() < 0) return errno;
  DirFd at(-1);
  std::string last;
  if (const int err = WalkBelow(dir, rel, at, last); err != 0) return err;
  if (check && !check(at.get(), last)) return EACCES;
  // A link where the file is to go is refused as CreateFileBelow refuses it (renaming would
  // only replace the link, but whoever placed it meant something else).
  struct stat st {};
  if (::fstatat(at.get(), last.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode)) return ELOOP;
  if (mode != CreateMode::kNew)
    return ::renameat(from.get(), name.c_str(), at.get(), last.c_str()) == 0 ? 0 : errno;
  if (::renameat2(from.get(), name.c_str(), at.get(), last.c_str(), RENAME_NOREPLACE) == 0) return 0;
  if (errno != EINVAL && errno != ENOSYS) return errno;
  // A file system without RENAME_NOREPLACE: a hard link fails just as atomically on a taken name.
  if (::linkat(from.get(), name.c_str(), at.get(), last.c_str(), 0) != 0) return errno;
  ::unlinkat(from.get(), name.c_str(), 0);
  return 0;
}

int RemoveIn(const std::string& dir, const std::string& name) {
  const DirFd at(OpenDir(dir));
  if (at.get() < 0) return errno;
  return ::unlinkat(at.get(), name.c_str(), 0) == 0 ? 0 : errno;
}

}  // namespace platform::os
