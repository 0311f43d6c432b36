// LoggerConsoleWriter: writes each admitted record, expanded with its line pattern, to standard
// output (or the descriptor it was made with), each line in one write, so lines of this writer
// never interleave with other writes. The lines go out through a ConsoleOutput: a console that
// stops taking them loses console lines (counted, and told once it takes lines again) but never
// holds up the logger, and a console that has gone (EPIPE) is written no more. Close writes what
// is queued while the console takes it, for at most ConsoleOutput::kCloseWait. The pattern and
// the level filter may be changed from any thread.
#pragma once

#include <unistd.h>

#include <memory>
#include <mutex>
#include <string>

#include "runtime/log/console_output.h"
#include "runtime/log/log_writer.h"

namespace utils {

class LoggerConsoleWriter final : public ILogWriter, public LogLevelFilter {
 public:
  explicit LoggerConsoleWriter(std::string format, int fd = STDOUT_FILENO) : format_(std::move(format)), out_(fd) {}

  LoggerConsoleWriter& SetMsgFormat(std::string format);
  LoggerConsoleWriter& SetLvlFilter(LogLevel level, LogOp op) {
    SetFilter(level, op);
    return *this;
  }

  void Close() override { out_.Close(); }
  void LogWrite(const LogRecordRef& rec) override;

  const ConsoleOutput& Output() const { return out_; }

 private:
  std::mutex mu_;
  std::string format_;  // guarded by mu_
  ConsoleOutput out_;
};

// A console writer with the pattern and the admit-all filter.
std::shared_ptr<LoggerConsoleWriter> NewLoggerConsoleWriter(std::string format);

}  // namespace utils
