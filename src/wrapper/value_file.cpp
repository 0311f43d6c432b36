#include "wrapper/value_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <span>

#include "foundation/core/os_error.h"
#include "foundation/core/unique_fd.h"
#include "foundation/files/files.h"
#include "value/json_writer.h"

namespace wrapper {
namespace {

std::atomic<uint32_t> temp_counter{0};

// A new file next to path, opened for writing; its name in temp.
utils::Result<utils::UniqueFd> CreateTemp(const std::string& path, std::string& temp) {
  for (int attempt = 0;; ++attempt) {
    temp = path + ".tmp" + std::to_string(::getpid()) + "-" + std::to_string(temp_counter.fetch_add(1));
    const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd >= 0) return {utils::UniqueFd(fd), {}};
    if (errno != EEXIST || attempt == 16) return {utils::UniqueFd(), utils::PathError("open", path, errno)};
  }
}

utils::Error WriteAndClose(utils::UniqueFd& fd, const std::string& path, const std::string& text) {
  auto [written, err] = utils::WriteFull(
      fd.Get(), path, std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(text.data()), text.size()));
  if (err) return err;
  if (::fsync(fd.Get()) != 0) return utils::PathError("sync", path, errno);
  if (::close(fd.Release()) != 0) return utils::PathError("close", path, errno);
  return {};
}

}  // namespace

utils::Error Value2File(qjsvalue::QjValue* node, const std::string& path, bool bom, bool escape, bool indent) {
  std::string text;
  if (bom) text = "\xEF\xBB\xBF";
  const qjsvalue::JsonEscapeStyle style = escape ? qjsvalue::EscapeAscii : qjsvalue::EscapeUtf8;
  if (indent) qjsvalue::formatValue(node, style, true, text, 0);
  else qjsvalue::Value2Json(node, style, true, text);

  std::string temp;
  auto [fd, err] = CreateTemp(path, temp);
  if (err) return err;
  struct stat old {};
  if (::stat(path.c_str(), &old) == 0 && ::fchmod(fd.Get(), old.st_mode & 07777) != 0)
    err = utils::PathError("chmod", path, errno);
  if (!err) err = WriteAndClose(fd, path, text);
  if (!err && ::rename(temp.c_str(), path.c_str()) != 0) err = utils::LinkError("rename", temp, path, errno);
  if (err) ::unlink(temp.c_str());
  return err;
}

}  // namespace wrapper
