#include "runtime/log/logger_console_writer.h"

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
  out_.Write(line);
}

}  // namespace utils
