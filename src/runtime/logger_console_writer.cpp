#include "runtime/logger_console_writer.h"

#include <unistd.h>

#include <span>

#include "foundation/files.h"

namespace utils {

std::shared_ptr<LoggerConsoleWriter> NewLoggerConsoleWriter(std::string format) {
  return std::make_shared<LoggerConsoleWriter>(std::move(format));
}

LoggerConsoleWriter& LoggerConsoleWriter::SetMsgFormat(std::string format) {
  std::lock_guard lock(mu_);
  format_ = std::move(format);
  return *this;
}

void LoggerConsoleWriter::LogWrite(const LogRecordRef& rec) {
  if (!rec || !Admits(rec->Level)) return;
  std::string line;
  {
    std::lock_guard lock(mu_);
    line = FormatLogRecord(format_, rec.get());
  }
  // Standard output is the last place to report to; a failed write has nowhere else to go.
  (void)WriteFull(STDOUT_FILENO, "/dev/stdout",
                  std::span(reinterpret_cast<const uint8_t*>(line.data()), line.size()));
}

}  // namespace utils
