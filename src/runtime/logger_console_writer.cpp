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
  // The line buffer is the calling thread's (the logger's writer thread), reused line to line.
  thread_local std::string line;
  line.clear();
  {
    std::lock_guard lock(mu_);
    AppendLogRecord(line, format_, *rec);
  }
  // Standard output is the last place to report to; a failed write has nowhere else to go.
  (void)WriteFull(STDOUT_FILENO, "/dev/stdout",
                  std::span(reinterpret_cast<const uint8_t*>(line.data()), line.size()));
}

}  // namespace utils
