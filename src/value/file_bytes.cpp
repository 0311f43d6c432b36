#include "value/file_bytes.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "foundation/files/files.h"
#include "foundation/variant/sprintf.h"

namespace qjsvalue {
namespace {

utils::Error SysError(const char* op, const std::string& path, int err) {
  return utils::Error::New(utils::Sprintf("%s %s: %s", op, path, std::strerror(err)));
}

}  // namespace

utils::Result<std::shared_ptr<std::string>> ReadFileBytes(const std::string& path) {
  // Opened without waiting and read only when regular, as utils::OpenRegularFile does, with
  // this reader's own error texts.
  utils::UniqueFd f(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
  if (!f.Valid()) return {nullptr, SysError("open", path, errno)};
  struct stat st{};
  if (::fstat(f.Get(), &st) != 0) return {nullptr, SysError("stat", path, errno)};
  if (!S_ISREG(st.st_mode)) return {nullptr, utils::NotRegularFileError(path)};
  auto out = std::make_shared<std::string>();
  if (st.st_size > 0) {
    out->reserve(std::min(static_cast<size_t>(st.st_size), utils::kMaxReadFileBytes + 1));
  }
  char buf[65536];
  for (;;) {
    const ssize_t n = ::read(f.Get(), buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      return {nullptr, SysError("read", path, errno)};
    }
    if (n == 0) break;
    if (out->size() + static_cast<size_t>(n) > utils::kMaxReadFileBytes) {
      return {nullptr, utils::FileTooLargeError(path, utils::kMaxReadFileBytes)};
    }
    out->append(buf, static_cast<size_t>(n));
  }
  return {std::move(out), {}};
}

utils::Error WriteFileBytes(const std::string& path, std::span<const uint8_t> bytes) {
  utils::UniqueFd f(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
  if (!f.Valid()) return SysError("open", path, errno);
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(f.Get(), bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return SysError("write", path, errno);
    }
    done += static_cast<size_t>(n);
  }
  return {};
}

}  // namespace qjsvalue
