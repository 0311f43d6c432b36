#include "foundation/files/files.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <memory>

#include "foundation/core/os_error.h"
#include "foundation/core/unique_fd.h"
#include "foundation/files/paths.h"
#include "foundation/variant/sprintf.h"

namespace utils {
namespace {

constexpr int kCreateFlags = O_CREAT | O_TRUNC | O_CLOEXEC;

Result<UniqueFd> Open(const std::string& path, int flags, mode_t mode = 0) {
  int fd;
  do {
    fd = ::open(path.c_str(), flags | O_CLOEXEC, mode);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return {UniqueFd(), PathError("open", path, errno)};
  return {UniqueFd(fd), Error()};
}

// Closes a file that was written, so that a failed close (a full disk on a delayed write) is
// not lost; err is the error so far, which wins.
Error CloseWritten(UniqueFd& fd, const std::string& path, Error err) {
  const int rc = ::close(fd.Release());
  if (!err && rc != 0 && errno != EINTR) return PathError("close", path, errno);
  return err;
}

ssize_t ReadSome(int fd, uint8_t* buf, size_t size) {
  ssize_t n;
  do {
    n = ::read(fd, buf, size);
  } while (n < 0 && errno == EINTR);
  return n;
}

Error MkdirAll(const std::string& path, mode_t mode) {
  struct stat st;
  if (::stat(path.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) return Error();
    return PathError("mkdir", path, ENOTDIR);
  }
  std::string parent = path;
  while (!parent.empty() && parent.back() == '/') parent.pop_back();
  const size_t slash = parent.rfind('/');
  if (slash != std::string::npos && slash > 0) {
    if (Error err = MkdirAll(parent.substr(0, slash), mode)) return err;
  }
  if (::mkdir(path.c_str(), mode) != 0) {
    const int mkdir_errno = errno;
    if (::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return Error();
    return PathError("mkdir", path, mkdir_errno);
  }
  return Error();
}

std::filesystem::file_type TypeOf(const struct stat& st) {
  using std::filesystem::file_type;
  switch (st.st_mode & S_IFMT) {
    case S_IFREG: return file_type::regular;
    case S_IFDIR: return file_type::directory;
    case S_IFLNK: return file_type::symlink;
    case S_IFBLK: return file_type::block;
    case S_IFCHR: return file_type::character;
    case S_IFIFO: return file_type::fifo;
    case S_IFSOCK: return file_type::socket;
    default: return file_type::unknown;
  }
}

std::filesystem::file_type TypeOf(int dir_fd, const dirent& ent) {
  using std::filesystem::file_type;
  switch (ent.d_type) {
    case DT_REG: return file_type::regular;
    case DT_DIR: return file_type::directory;
    case DT_LNK: return file_type::symlink;
    case DT_BLK: return file_type::block;
    case DT_CHR: return file_type::character;
    case DT_FIFO: return file_type::fifo;
    case DT_SOCK: return file_type::socket;
    default: break;  // the file system does not tell: ask for the entry itself
  }
  struct stat st;
  if (::fstatat(dir_fd, ent.d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) return file_type::unknown;
  return TypeOf(st);
}

}  // namespace

Result<int64_t> WriteFull(int fd, const std::string& path, std::span<const uint8_t> data) {
  size_t done = 0;
  while (done < data.size()) {
    const ssize_t n = ::write(fd, data.data() + done, data.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return {static_cast<int64_t>(done), PathError("write", path, errno)};
    if (n == 0) return {static_cast<int64_t>(done), Error::New("short write")};
    done += static_cast<size_t>(n);
  }
  return {static_cast<int64_t>(done), Error()};
}

bool FileIsExists(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0;
}

Result<bool> PathExists(const std::string& path) {
  struct stat st;
  if (::stat(path.c_str(), &st) == 0) return {true, Error()};
  if (errno == ENOENT) return {false, Error()};
  return {false, PathError("stat", path, errno)};
}

bool ForceCreatePath(const std::string& dir) { return MkdirAll(dir, 0777).Ok(); }

Error ForceCreateFilePath(const std::string& file) {
  const std::string dir = PathDir(file);
  auto [exists, err] = PathExists(dir);
  if (exists) return Error();
  return MkdirAll(dir, 0777);
}

Error FileTooLargeError(const std::string& path, size_t max_bytes) {
  return Error::New(Sprintf("read %s: the file holds more than %d bytes, the most the host reads", path,
                            static_cast<uint64_t>(max_bytes)));
}

Error NotRegularFileError(const std::string& path) { return Error::New(Sprintf("read %s: not a regular file", path)); }

Result<UniqueFd> OpenRegularFile(const std::string& path) {
  auto [fd, err] = Open(path, O_RDONLY | O_NONBLOCK);
  if (err) return {UniqueFd(), err};
  struct stat st;
  if (::fstat(fd.Get(), &st) != 0) return {UniqueFd(), PathError("stat", path, errno)};
  if (!S_ISREG(st.st_mode)) return {UniqueFd(), NotRegularFileError(path)};
  return {std::move(fd), Error()};
}

Result<Bytes> ReadFile(const std::string& path, size_t max_bytes) {
  auto [fd, err] = OpenRegularFile(path);
  if (err) return {{}, err};
  Bytes data;
  struct stat st;
  if (::fstat(fd.Get(), &st) == 0 && st.st_size > 0) {
    data.reserve(std::min(static_cast<size_t>(st.st_size), max_bytes + 1));
  }
  std::array<uint8_t, 32 * 1024> buf;
  for (;;) {
    const ssize_t n = ReadSome(fd.Get(), buf.data(), buf.size());
    if (n < 0) return {std::move(data), PathError("read", path, errno)};
    if (n == 0) return {std::move(data), Error()};
    if (data.size() + static_cast<size_t>(n) > max_bytes) return {{}, FileTooLargeError(path, max_bytes)};
    data.insert(data.end(), buf.begin(), buf.begin() + n);
  }
}

Result<int64_t> NewFileData(const std::string& path, std::span<const uint8_t> data) {
  auto [fd, err] = Open(path, O_RDWR | kCreateFlags, 0666);
  if (err) return {0, err};
  auto [written, werr] = WriteFull(fd.Get(), path, data);
  return {written, CloseWritten(fd, path, werr)};
}

Result<int64_t> NewFileFromReader(const std::string& path, Reader& reader) {
  auto [fd, err] = Open(path, O_WRONLY | kCreateFlags, 0666);
  if (err) return {0, err};
  std::array<uint8_t, 1024> buf;
  int64_t total = 0;
  Error copy_err;
  for (;;) {
    auto [n, rerr] = reader.Read(buf);
    if (n > 0) {
      auto [written, werr] = WriteFull(fd.Get(), path, std::span<const uint8_t>(buf.data(), std::min(n, buf.size())));
      total += written;
      if (werr) {
        copy_err = werr;
        break;
      }
    }
    if (rerr.Is(ErrorKind::kEndOfStream)) break;
    if (rerr) {
      copy_err = rerr;
      break;
    }
  }
  return {total, CloseWritten(fd, path, copy_err)};
}

Result<int64_t> CopyFile(const std::string& src, const std::string& dst) {
  auto [in, ierr] = Open(src, O_RDONLY);
  if (ierr) return {0, ierr};
  auto [out, oerr] = Open(dst, O_WRONLY | kCreateFlags, 0666);
  if (oerr) return {0, oerr};
  std::array<uint8_t, 32 * 1024> buf;
  int64_t total = 0;
  Error copy_err;
  for (;;) {
    const ssize_t n = ReadSome(in.Get(), buf.data(), buf.size());
    if (n < 0) {
      copy_err = PathError("read", src, errno);
      break;
    }
    if (n == 0) break;
    auto [written, werr] = WriteFull(out.Get(), dst, std::span<const uint8_t>(buf.data(), static_cast<size_t>(n)));
    total += written;
    if (werr) {
      copy_err = werr;
      break;
    }
  }
  return {total, CloseWritten(out, dst, copy_err)};
}

Result<std::vector<DirEntry>> ReadDir(const std::string& dir) {
  auto [fd, err] = Open(dir, O_RDONLY | O_DIRECTORY);
  if (err) return {{}, err};
  std::unique_ptr<DIR, int (*)(DIR*)> stream(::fdopendir(fd.Get()), ::closedir);
  if (!stream) return {{}, PathError("fdopendir", dir, errno)};
  fd.Release();  // the stream owns it now
  std::vector<DirEntry> entries;
  for (;;) {
    errno = 0;
    const dirent* ent = ::readdir(stream.get());
    if (ent == nullptr) {
      if (errno != 0) return {std::move(entries), PathError("readdirent", dir, errno)};
      return {std::move(entries), Error()};
    }
    const std::string_view name = ent->d_name;
    if (name == "." || name == "..") continue;
    entries.push_back(DirEntry{std::string(name), TypeOf(::dirfd(stream.get()), *ent)});
  }
}

Error rangeFiles(const std::string& dir, int depth, int maxDepth,
                 const std::function<bool(const std::string&, const DirEntry&)>& onEntry,
                 const std::function<bool(const std::string&, const Error&)>& onError) {
  if (depth >= maxDepth && maxDepth >= 1) return Error();
  auto [entries, err] = ReadDir(dir);
  if (err) return err;
  for (const DirEntry& entry : entries) {
    if (onEntry && !onEntry(dir, entry)) break;
    if (!entry.IsDir()) continue;
    const std::string sub = dir + entry.name + PathDelimiter;
    if (Error sub_err = rangeFiles(sub, depth + 1, maxDepth, onEntry, onError)) {
      if (onError && !onError(sub, sub_err)) break;
    }
  }
  return Error();
}

std::string HumanFilesizeU(uint64_t size) {
  static constexpr struct {
    int64_t unit;
    const char* format;
  } kUnits[] = {{TB, "%.2f TB "}, {GB, "%.2f GB "}, {MB, "%.2f MB "}, {KB, "%.2f KB "}};
  const double value = static_cast<double>(size);
  for (const auto& u : kUnits) {
    const double ratio = value / static_cast<double>(u.unit);
    if (ratio > 1.0) return Sprintf(u.format, ratio);
  }
  return Sprintf("%d B", size);
}

}  // namespace utils
