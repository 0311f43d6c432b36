#include "runtime/safe_logger.h"

#include <cstdio>
#include <utility>
#include <vector>

#include "foundation/date_helpers.h"
#include "foundation/panic.h"
#include "foundation/sprintf.h"
#include "runtime/runtime_clock.h"

namespace utils {
namespace {

std::string MessageOf(std::string_view format, std::span<const Variant> values) {
  if (format.empty()) return SprintValues(values);
  if (values.empty()) return std::string(format);
  return SprintfList(format, values);
}

}  // namespace

SafeLoggerRef SafeLogger::Make(int maxcachenum, std::shared_ptr<const Clock> clock) {
  return std::make_shared<SafeLogger>(Passkey{}, maxcachenum, clock ? std::move(clock) : SystemClockRef());
}

SafeLogger::SafeLogger(Passkey, int maxcachenum, std::shared_ptr<const Clock> clock)
    : maxcachenum_(maxcachenum), clock_(std::move(clock)) {
  innerStart();
}

SafeLogger::~SafeLogger() { Close(); }

void SafeLogger::innerStart() {
  Error err;
  thread_ = Thread::Start("safe-logger", [this] { runWriters(); }, kDefaultThreadStack, &err);
  if (err) std::fprintf(stderr, "SafeLogger: writer thread not started: %s\n", err.Text().c_str());
}

// ---- Producers ----

void SafeLogger::LogMsgf(std::string_view log_type, LogLevel level, const SourceLocation& at,
                         std::string_view format, std::span<const Variant> values) {
  auto rec = std::make_shared<LogRecord>();
  rec->Level = level;
  rec->Source = CallSiteOf(at);
  rec->Typestr = std::string(log_type);
  rec->Msg = MessageOf(format, values);
  rec->Created = clock_->Now();
  innerPushCache(std::move(rec));
}

void SafeLogger::LogMsgRaw(std::string_view log_type, Bytes buf, std::string_view format,
                           std::span<const Variant> values) {
  auto rec = std::make_shared<LogRecord>();
  rec->Level = kLogInfo;
  rec->Typestr = std::string(log_type);
  rec->Msg = values.empty() ? std::string(format) : SprintfList(format, values);
  rec->Buf = std::move(buf);
  rec->Created = clock_->Now();
  innerPushCache(std::move(rec));
}

void SafeLogger::innerPushCache(LogRecordRef rec) {
  size_t queued;
  {
    std::lock_guard lock(mu_);
    // Nothing reads the queue once Close has queued its end marker.
    if (closeFlag_) return;
    queued = queued_.load(std::memory_order_relaxed);
    if (maxcachenum_ <= 0 || queued < static_cast<size_t>(maxcachenum_)) {
      cachelist_.push_back(std::move(rec));
      queued_.fetch_add(1, std::memory_order_relaxed);
      // The writer thread waits only on an empty queue; otherwise it is busy and looks again.
      if (cachelist_.size() == 1) cv_.notify_one();
      return;
    }
  }
  warnOverload(queued);
}

void SafeLogger::warnOverload(size_t queued) {
  int32_t expected = 0;
  if (!check_flag_.compare_exchange_strong(expected, 1, std::memory_order_acquire)) return;
  const Time now = clock_->Now();
  if (check_overload_output_t_.IsZero() || now.Sub(check_overload_output_t_) > kOverloadWarnEvery) {
    LogWriterRef writer;
    Time started;
    {
      std::lock_guard lock(cur_mu_);
      writer = cur_write_;
      started = cur_write_start_t_;
    }
    const int64_t ms = started.IsZero() ? 0 : now.Sub(started) / Millisecond;
    const std::string text = Sprintf(
        "[%s]日志堆积[%d]已经满了, 最大缓存数量[%d], 压入日志将被忽略, 当前日志执行:%v, 耗时:%d ms\n",
        DateTimeString2(now), queued, maxcachenum_, Variant(writer), ms);
    std::fputs(text.c_str(), stderr);
    check_overload_output_t_ = now;
  }
  check_flag_.store(0, std::memory_order_release);
}

// ---- The writer thread ----

// Takes every queued record at once and hands them out in queue order; a record stays counted
// as queued until its turn comes, so the limit bounds the records taken too.
void SafeLogger::runWriters() {
  std::vector<LogRecordRef> batch;
  for (bool ended = false; !ended;) {
    {
      std::unique_lock lock(mu_);
      cv_.wait(lock, [&] { return !cachelist_.empty(); });
      batch.swap(cachelist_);
    }
    // Taken after the records were queued: a writer removed before a record was logged never
    // sees it.
    const std::vector<LogWriterRef> writers = listener.Snapshot();
    for (const LogRecordRef& rec : batch) {
      if (!rec) {  // Close's end marker: everything before it is written
        ended = true;
        break;
      }
      queued_.fetch_sub(1, std::memory_order_relaxed);
      for (const LogWriterRef& writer : writers) callWriter(writer, rec);
    }
    batch.clear();
  }
  listener.ForEach([](const LogWriterRef& writer) { RunWithPanicHandler([&] { writer->Close(); }); });
  std::lock_guard lock(cur_mu_);
  cur_write_.reset();
}

void SafeLogger::callWriter(const LogWriterRef& writer, const LogRecordRef& rec) {
  {
    std::lock_guard lock(cur_mu_);
    cur_write_ = writer;
    cur_write_start_t_ = clock_->Now();
  }
  // A writer that fails costs only this call; the other writers and later records go on.
  RunWithPanicHandler([&] { writer->LogWrite(rec); });
}

void SafeLogger::Close() {
  std::lock_guard close_lock(close_mu_);
  {
    std::lock_guard lock(mu_);
    if (!closeFlag_) {
      closeFlag_ = true;
      cachelist_.push_back(nullptr);  // the end marker goes in regardless of the limit
      cv_.notify_one();
    }
  }
  // A writer that closes its own logger cannot wait for itself; the thread ends after it.
  if (!thread_.IsCurrent()) thread_.Join();
}

}  // namespace utils
