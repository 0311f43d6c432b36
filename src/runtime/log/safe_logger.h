// SafeLogger: the asynchronous application logger. Every logging call formats its message in the
// caller's thread, into a buffer the thread reuses, and queues it with its level, log type, call
// site and the clock's local time; callers never wait for output. The queue (LogRecordQueue) is
// sharded by thread and keeps the order in which records were logged. One writer thread, started
// by NewSafeLogger, sleeps until records arrive, takes the queued records in batches (of at most
// LogRecordQueue::kMaxBatch, so that a batch is still in the processor's cache when handed out),
// builds each LogRecord (naming the call site, "<function>:<line>", once per site) and hands it,
// in queue order, to every writer of its list, in list order (a snapshot taken after the records
// were queued, so writers may be added and removed meanwhile).
//
// The queue holds at most maxcachenum records (0 or less: no limit; records the writer thread
// has taken count until their turn comes), and at most LogRecordQueue::kMaxQueuedBytes of their
// texts whatever the limit; a record that finds it full
// is dropped, and the first producer to notice writes
//   "[%s]日志堆积[%d]已经满了, 最大缓存数量[%d], 压入日志将被忽略, 当前日志执行:%v, 耗时:%d ms\n"
// on standard error (now, queued count, limit, the writer being called, milliseconds it has
// taken so far), at most once per 120 s, and only when standard error takes it at once
// (WriteLogDiagnostic): a stalled console never holds up a thread that logs.
//
// A writer that throws is reported through the panic handler (while CatchPanic is on) and costs
// only that call: the other writers still get the record and the thread goes on.
//
// Close() drains and shuts down: records queued before it are all written, then every writer's
// Close runs, then the writer thread is joined; records logged after Close are dropped. Close
// may be called more than once and from any thread (a writer that closes its own logger does
// not wait for itself; no writer may release the last reference to it); it takes only ordinary locks, so a
// thread that handles SIGTERM (through sigwait or a signal pipe, not inside a signal handler) may call it to
// flush queued lines before the process exits. The destructor closes too.
//
// Messages: the f operations fill the format with the values when there are values, and keep
// the format unchanged (a "%" stays) when there are none; an empty format concatenates the
// values as Debug/Info do ("a", 1, 2 gives "a1 2"). Every value's text has its control characters
// escaped and the message its secrets masked (AppendLogMessage), and so has the log type its
// control characters: no outside text can forge a line or leak a password into a log.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/log/logger.h"
#include "foundation/threads/thread.h"
#include "foundation/variant/clock.h"
#include "runtime/core/safe_list.h"
#include "runtime/log/log_record.h"
#include "runtime/log/log_record_pool.h"
#include "runtime/log/log_record_queue.h"
#include "runtime/log/log_writer.h"

namespace utils {

class SafeLogger final : public LevelLogger {
  struct Passkey {};

 public:
  static constexpr Duration kOverloadWarnEvery = 120 * Second;

  SafeLogger(Passkey, int maxcachenum, std::shared_ptr<const Clock> clock);
  ~SafeLogger() override;
  SafeLogger(const SafeLogger&) = delete;
  SafeLogger& operator=(const SafeLogger&) = delete;

  // A logger with the given queue limit and its writer thread running; the clock gives the
  // records' times and paces the full-queue warning (tests pass a ManualClock).
  static std::shared_ptr<SafeLogger> Make(int maxcachenum, std::shared_ptr<const Clock> clock = nullptr);

  // ---- Writers ----
  void AddWriter(LogWriterRef writer) { listener.Add(std::move(writer)); }
  bool RemoveWriter(const LogWriterRef& writer) { return listener.Remove(writer); }
  SafeList<LogWriterRef> listener;  // the writers, called in list order

  // ---- Logging with a level of the caller's choice ----
  template <class... A>
  void Logf(LogLevel level, const LogFormat& f, const A&... args) {
    const Variant v[] = {Variant(), Variant(args)...};
    LogMsgf("", level, f.where, f.text, std::span<const Variant>(v).subspan(1));
  }
  template <class... A>
  void LogTypef(std::string_view log_type, LogLevel level, const LogFormat& f, const A&... args) {
    const Variant v[] = {Variant(), Variant(args)...};
    LogMsgf(log_type, level, f.where, f.text, std::span<const Variant>(v).subspan(1));
  }
  // The common builder: a record of the level and log type from the call site `at`.
  void LogMsgf(std::string_view log_type, LogLevel level, const SourceLocation& at, std::string_view format,
               std::span<const Variant> values);
  // A record of level 4 carrying raw bytes in Buf, without a call site.
  void LogMsgRaw(std::string_view log_type, Bytes buf, std::string_view format, std::span<const Variant> values);

  void Close() override;

  // ---- LevelLogger: every Debug/Info/Warn/Err operation ----
  void LogV(int level, const SourceLocation& at, std::string_view log_type, std::string_view format,
            std::span<const Variant> values) override {
    LogMsgf(log_type, level, at, format, values);
  }

 private:
  void innerPushCache(const internal::LogEntryFields& fields);
  void warnOverload(size_t queued);
  void innerStart();
  void runWriters();
  LogRecordRef makeRecord(const internal::LogEntryHead& entry);
  void callWriter(size_t index, const LogWriterRef& writer, const LogRecordRef& rec);

  const int maxcachenum_;
  const std::shared_ptr<const Clock> clock_;

  std::atomic<int32_t> check_flag_{0};
  Time check_overload_output_t_;  // touched only by the producer holding check_flag_

  // The records queued and not yet handed out, and Close's end marker.
  internal::LogRecordQueue cachelist_;
  CallSiteCache sites_;  // the writer thread's
  std::shared_ptr<internal::LogRecordPool> records_;  // made and used by the writer thread

  // The writer being called now (cur_write), as an index into the list of the batch being handed
  // out, and when that call began (cur_write_start_t, Unix nanoseconds).
  static constexpr size_t kNoWriter = SIZE_MAX;
  static constexpr int64_t kNoCall = INT64_MIN;
  std::mutex cur_mu_;  // guards cur_writers_; the writer thread only reads it without the lock
  std::shared_ptr<const std::vector<LogWriterRef>> cur_writers_;
  std::atomic<size_t> cur_write_{kNoWriter};
  std::atomic<int64_t> cur_write_start_ns_{kNoCall};

  std::mutex close_mu_;  // serialises Close
  Thread thread_;
};

using SafeLoggerRef = std::shared_ptr<SafeLogger>;

inline SafeLoggerRef NewSafeLogger(int maxcachenum) { return SafeLogger::Make(maxcachenum); }

}  // namespace utils
