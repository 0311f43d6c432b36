// LoggerTypeFileWriter: one log file per log type. The file-name pattern is split into a name
// pattern and an extension (the text from the last "." after the last "/"); for each record the
// name pattern is expanded like a line pattern (FormatLogFileName: %E or %D change the file every
// day), and the file is name, "-" and the log type (when not empty), then the extension:
// "log/app-%E.log" puts type STATE into log/app-20210506-STATE.log and untyped records into
// log/app-20210506.log. Every text of the record that becomes part of the name, the log type
// included, is reduced to a safe file-name form first, so no record can name a file outside the
// pattern's folder.
//
// Opening a file (at the first record of a type, after a change of the expanded name, and after
// the size limit closed the previous one) rotates an existing file of that name to name.1 ...,
// or to name.short.1 ... when a run that did not live wrote it (RotateLogFile), creates the missing folders
// and opens the file for appending, mode 0660. With max_file_size above 0 a file is closed once the file
// really took that many bytes, so the next line rotates it; an existing empty file is opened as it is, never
// rotated away. With cache_size above 0 lines collect in a buffer of that size and reach the disk when it is
// full, when the file changes and at Close; else every write step flushes what it wrote (every line is on
// disk once its step has finished). File errors (a full disk, a file-size limit) cost only the records
// concerned: a failed write leaves whole lines in the file and the next write tries again, so logging resumes
// by itself when space returns. The lost records are counted and told on standard error at most once per 10
// s, "FileLogWriter(%q): %s; records lost: %d\n" (or "FileLogWriter(%s) flush err %s; records lost: %d\n"),
// and once more when the files take lines again (LogFileErrorReport).
//
// Formatting and disk writes run on the writer's own MultiGroupTask, grouped by log type: the
// records of one type are written one at a time in the order admitted, types in parallel. The
// records of a type that arrive while its write step waits join that step, so a busy type costs
// one pool task and one disk write per batch, not per line. A type holds at most as many waiting
// records as a pool group does; a record beyond that, or one the pool refuses (writer closed), is
// dropped. Close stops the pool (queued
// records are still written), then flushes and closes every file; the destructor closes too.
// Settings may be changed from any thread; a change applies from the next record written.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "runtime/log/log_writer.h"
#include "runtime/pool/multi_group_task.h"

namespace utils {

namespace internal {
struct TypeFileState;
}

class LoggerTypeFileWriter final : public ILogWriter, public LogLevelFilter {
 public:
  static constexpr char kDefaultFormat[] = "[%D %T] [%L] %M (%S)\r\n";

  explicit LoggerTypeFileWriter(std::string_view filename_pattern);
  ~LoggerTypeFileWriter() override;
  LoggerTypeFileWriter(const LoggerTypeFileWriter&) = delete;
  LoggerTypeFileWriter& operator=(const LoggerTypeFileWriter&) = delete;

  LoggerTypeFileWriter& ConfigFileFormat(std::string_view filename_pattern);
  LoggerTypeFileWriter& SetMsgFormat(std::string format);
  LoggerTypeFileWriter& ConfigMaxFileSize(int64_t bytes);    // 0 or less: no limit
  LoggerTypeFileWriter& ConfigFileCacheSize(int64_t bytes);  // 0 or less: flush after every write step
  LoggerTypeFileWriter& SetLvlFilter(LogLevel level, LogOp op) {
    SetFilter(level, op);
    return *this;
  }

  std::string format() const;
  std::string filenamefmt() const;
  std::string fileext() const;
  int64_t max_file_size() const;
  int64_t cache_size() const;
  // Records lost to file errors since the writer was made.
  uint64_t LostRecords() const;

  void Close() override;
  void LogWrite(const LogRecordRef& rec) override;

 private:
  const std::shared_ptr<internal::TypeFileState> state_;
  const MultiGroupTaskRef taskWorker;
};

std::shared_ptr<LoggerTypeFileWriter> NewLoggerTypeFileWriter(std::string_view filename_pattern);

}  // namespace utils
