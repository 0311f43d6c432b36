// ILogWriter: a destination of the asynchronous logger. The logger's one writer thread calls
// LogWrite with each record, one at a time and in queue order, and Close once when the logger
// closes. Writers are shared objects (the logger's writer list holds them by shared_ptr and
// compares them by identity).
//
// LogLevelFilter: the level filter every writer has: a level and an operator (LogLevelAdmits);
// a new filter admits every record (level 0, operator 0). Both may be changed from any thread
// while records flow.
#pragma once

#include <atomic>
#include <memory>

#include "foundation/core/object.h"
#include "runtime/log/log_record.h"

namespace utils {

class ILogWriter : public Object {
 public:
  virtual void Close() = 0;
  virtual void LogWrite(const LogRecordRef& rec) = 0;
};
using LogWriterRef = std::shared_ptr<ILogWriter>;

class LogLevelFilter {
 public:
  void SetFilter(LogLevel level, LogOp op) {
    logLvl.store(level, std::memory_order_relaxed);
    logLvlOp.store(op, std::memory_order_relaxed);
  }
  bool Admits(LogLevel record) const {
    return LogLevelAdmits(logLvlOp.load(std::memory_order_relaxed), logLvl.load(std::memory_order_relaxed), record);
  }

  std::atomic<LogLevel> logLvl{0};
  std::atomic<LogOp> logLvlOp{0};
};

}  // namespace utils
