#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "foundation/core/os_error.h"
#include "foundation/core/unique_fd.h"
#include "foundation/files/paths.h"
#include "http/http_file_system.h"
#include "platform/os/real_path.h"

namespace httpfs {
namespace {

FsError Failure(std::string_view op, const std::string& path, int errnum) {
  return {errnum, utils::PathError(op, path, errnum).Text()};
}

FileInfo InfoOf(const struct stat& st, std::string name) {
  FileInfo info;
  info.name = std::move(name);
  info.size = static_cast<int64_t>(st.st_size);
  info.mod_time = utils::Time::FromUnix(st.st_mtim.tv_sec, st.st_mtim.tv_nsec, utils::Zone::Local());
  info.is_dir = S_ISDIR(st.st_mode);
  return info;
}

struct CloseDir {
  void operator()(DIR* d) const { ::closedir(d); }
};

// An open file or directory below the root whose real path is real_root.
class DirFile final : public File {
 public:
  DirFile(utils::UniqueFd fd, std::string path, std::string real_root)
      : fd_(std::move(fd)), path_(std::move(path)), real_root_(std::move(real_root)) {}

  FsError Stat(FileInfo& out) override {
    struct stat st {};
    if (::fstat(fd_.Get(), &st) != 0) return Failure("stat", path_, errno);
    out = InfoOf(st, utils::PathBase(path_));
    return {};
  }

  FsError Read(std::span<char> buf, size_t& got) override {
    got = 0;
    for (;;) {
      const ssize_t n = ::read(fd_.Get(), buf.data(), buf.size());
      if (n >= 0) {
        got = static_cast<size_t>(n);
        return {};
      }
      if (errno != EINTR) return Failure("read", path_, errno);
    }
  }

  FsError Seek(int64_t offset) override {
    if (::lseek(fd_.Get(), static_cast<off_t>(offset), SEEK_SET) < 0) return Failure("seek", path_, errno);
    return {};
  }

  FsError ReadDir(std::vector<FileInfo>& out) override {
    const int copy = ::fcntl(fd_.Get(), F_DUPFD_CLOEXEC, 0);
    if (copy < 0) return Failure("readdirent", path_, errno);
    const std::unique_ptr<DIR, CloseDir> dir(::fdopendir(copy));
    if (!dir) {
      const int err = errno;
      ::close(copy);
      return Failure("readdirent", path_, err);
    }
    ::rewinddir(dir.get());
    for (;;) {
      errno = 0;
      const dirent* entry = ::readdir(dir.get());
      if (entry == nullptr) return errno == 0 ? FsError{} : Failure("readdirent", path_, errno);
      const std::string_view name = entry->d_name;
      if (name == "." || name == "..") continue;
      struct stat st {};
      if (::fstatat(::dirfd(dir.get()), entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
        if (errno == ENOENT) continue;  // gone since it was listed
        return Failure("lstat", path_ + "/" + std::string(name), errno);
      }
      // A link is listed as what it leads to, and only when that lies within the root: a link
      // out of the root (or to nothing) would be a row whose every request answers 404.
      if (S_ISLNK(st.st_mode) && !FollowInside(path_ + "/" + std::string(name), st)) continue;
      out.push_back(InfoOf(st, std::string(name)));
    }
  }

 private:
  bool FollowInside(const std::string& link, struct stat& st) const {
    std::string real;
    return platform::os::RealPath(link, real) == 0 && platform::os::IsWithin(real, real_root_) &&
           ::stat(real.c_str(), &st) == 0;
  }

  utils::UniqueFd fd_;
  std::string path_;
  const std::string real_root_;
};

// The root without trailing "/" ("/" stays); "." for the empty text.
std::string TrimRoot(std::string root) {
  while (root.size() > 1 && root.back() == '/') root.pop_back();
  return root.empty() ? "." : root;
}

class DirFileSystem final : public FileSystem {
 public:
  explicit DirFileSystem(std::string root) : root_(TrimRoot(std::move(root))) {}

  FsError Open(std::string_view name, std::unique_ptr<File>& out) const override {
    out.reset();
    const std::string clean = utils::CleanPath("/" + std::string(name));
    const std::string path = root_ == "/" ? clean : root_ + clean;
    if (name.find('\0') != std::string_view::npos) return Failure("open", path, EINVAL);
    utils::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    if (!fd.Valid()) {
      // A file standing where the name needs a directory, or a name longer than the file
      // system takes, means the name does not exist.
      const int err = errno == ENOTDIR || errno == ENAMETOOLONG ? ENOENT : errno;
      return Failure("open", path, err);
    }
    std::string real_root;
    if (platform::os::RealPath(root_, real_root) != 0 || !Inside(fd.Get(), path, real_root)) {
      return Failure("open", path, ENOENT);
    }
    out = std::make_unique<DirFile>(std::move(fd), path, std::move(real_root));
    return {};
  }

 private:
  // Whether the opened file, all links resolved, still lies within the root.
  static bool Inside(int fd, const std::string& path, const std::string& real_root) {
    std::string real = platform::os::RealPathOfFd(fd);
    if (real.empty() && platform::os::RealPath(path, real) != 0) return false;
    return platform::os::IsWithin(real, real_root);
  }

  const std::string root_;
};

}  // namespace

std::shared_ptr<const FileSystem> NewDirFileSystem(std::string root) {
  return std::make_shared<DirFileSystem>(std::move(root));
}

}  // namespace httpfs
