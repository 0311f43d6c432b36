// LoggerConsoleWriter: writes each admitted record, expanded with its line pattern, to standard
// output in one write (so lines of this writer never interleave with other writes). Close does
// nothing. The pattern and the level filter may be changed from any thread.
#pragma once

#include <memory>
#include <mutex>
#include <string>

#include "runtime/log_writer.h"

namespace utils {

class LoggerConsoleWriter final : public ILogWriter, public LogLevelFilter {
 public:
  explicit LoggerConsoleWriter(std::string format) : format_(std::move(format)) {}

  LoggerConsoleWriter& SetMsgFormat(std::string format);
  LoggerConsoleWriter& SetLvlFilter(LogLevel level, LogOp op) {
    SetFilter(level, op);
    return *this;
  }

  void Close() override {}
  void LogWrite(const LogRecordRef& rec) override;

 private:
  std::mutex mu_;
  std::string format_;  // guarded by mu_
};

// A console writer with the pattern and the admit-all filter.
std::shared_ptr<LoggerConsoleWriter> NewLoggerConsoleWriter(std::string format);

}  // namespace utils
