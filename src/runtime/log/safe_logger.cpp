#include "runtime/log/safe_logger.h"

#include <cstdio>
#include <utility>
#include <vector>

#include "foundation/log/log_message.h"
#include "foundation/text/date_helpers.h"
#include "foundation/threads/panic.h"
#include "foundation/variant/sprintf.h"
#include "runtime/core/runtime_clock.h"
#include "runtime/log/log_diagnostic.h"

namespace utils {
namespace {

// The values are outside text: AppendLogMessage escapes and masks them. A format without values
// is the caller's own text and stays as it is.
void AppendMessage(std::string& out, std::string_view format, std::span<const Variant> values) {
  if (!format.empty() && values.empty()) out.append(format);
  else AppendLogMessage(out, format, values);
}

// The log type with its control characters escaped; a type without any (every type in practice)
// is used as it is.
class SafeLogType {
 public:
  explicit SafeLogType(std::string_view type) : type_(type) {
    if (!HasControls(type)) return;
    escaped_.assign(type);
    EscapeControlsInPlace(escaped_);
    type_ = escaped_;
  }
  std::string_view get() const { return type_; }

 private:
  std::string_view type_;
  std::string escaped_;
};

// The calling thread's message buffer, reused from call to call. A value whose text form logs
// (formatting re-enters the logger) gets a buffer of its own.
class MessageBuffer {
 public:
  MessageBuffer() : text_(buffer_.busy ? own_ : buffer_.text), mine_(!buffer_.busy) {
    if (mine_) buffer_.busy = true;
    text_.clear();
  }
  ~MessageBuffer() {
    if (!mine_) return;
    if (text_.capacity() > kKeepBytes) std::string().swap(text_);
    buffer_.busy = false;
  }
  MessageBuffer(const MessageBuffer&) = delete;
  MessageBuffer& operator=(const MessageBuffer&) = delete;
  std::string& text() { return text_; }

 private:
  static constexpr size_t kKeepBytes = 4096;
  struct PerThread {
    std::string text;
    bool busy = false;
  };
  static thread_local PerThread buffer_;
  std::string own_;
  std::string& text_;
  const bool mine_;
};

thread_local MessageBuffer::PerThread MessageBuffer::buffer_;

int64_t UnixNanos(Time t) { return t.Unix() * 1'000'000'000 + t.Nanosecond(); }

}  // namespace

SafeLoggerRef SafeLogger::Make(int maxcachenum, std::shared_ptr<const Clock> clock) {
  return std::make_shared<SafeLogger>(Passkey{}, maxcachenum, clock ? std::move(clock) : SystemClockRef());
}

SafeLogger::SafeLogger(Passkey, int maxcachenum, std::shared_ptr<const Clock> clock)
    : maxcachenum_(maxcachenum), clock_(std::move(clock)), cachelist_(maxcachenum) {
  innerStart();
}

SafeLogger::~SafeLogger() { Close(); }

void SafeLogger::innerStart() {
  if (const Error err = thread_.Start("safe-logger", [this] { runWriters(); }))
    std::fprintf(stderr, "SafeLogger: writer thread not started: %s\n", err.Text().c_str());
}

// ---- Producers ----

void SafeLogger::LogMsgf(std::string_view log_type, LogLevel level, const SourceLocation& at,
                         std::string_view format, std::span<const Variant> values) {
  MessageBuffer msg;
  AppendMessage(msg.text(), format, values);
  const SafeLogType type(log_type);
  innerPushCache({.level = level, .created = clock_->Now(), .site = &at, .type = type.get(), .msg = msg.text(), .buf = {}});
}

void SafeLogger::LogMsgRaw(std::string_view log_type, Bytes buf, std::string_view format,
                           std::span<const Variant> values) {
  MessageBuffer msg;
  if (values.empty()) msg.text().append(format);
  else AppendLogMessage(msg.text(), format, values);
  const SafeLogType type(log_type);
  innerPushCache({.level = kLogInfo,
                  .created = clock_->Now(),
                  .site = nullptr,
                  .type = type.get(),
                  .msg = msg.text(),
                  .buf = buf});
}

void SafeLogger::innerPushCache(const internal::LogEntryFields& fields) {
  size_t queued = 0;
  // A push after Close is dropped: nothing reads the queue once the end marker is in.
  if (cachelist_.Push(fields, &queued) == internal::LogRecordQueue::PushResult::Full) {
    warnOverload(queued);
  }
}

void SafeLogger::warnOverload(size_t queued) {
  int32_t expected = 0;
  if (!check_flag_.compare_exchange_strong(expected, 1, std::memory_order_acquire)) return;
  const Time now = clock_->Now();
  if (check_overload_output_t_.IsZero() || now.Sub(check_overload_output_t_) > kOverloadWarnEvery) {
    LogWriterRef writer;
    int64_t started = kNoCall;
    {
      std::lock_guard lock(cur_mu_);
      const size_t at = cur_write_.load(std::memory_order_acquire);
      if (cur_writers_ && at < cur_writers_->size()) {
        writer = (*cur_writers_)[at];
        started = cur_write_start_ns_.load(std::memory_order_relaxed);
      }
    }
    const int64_t ms = started == kNoCall ? 0 : (UnixNanos(now) - started) / 1'000'000;
    const std::string text = Sprintf(
        "[%s]日志堆积[%d]已经满了, 最大缓存数量[%d], 压入日志将被忽略, 当前日志执行:%v, 耗时:%d ms\n",
        DateTimeString2(now), queued, maxcachenum_, Variant(writer), ms);
    WriteLogDiagnostic(text);
    check_overload_output_t_ = now;
  }
  check_flag_.store(0, std::memory_order_release);
}

// ---- The writer thread ----

// Takes the queued records batch by batch and hands them out in queue order; a record stays
// counted as queued until its turn comes, so the limit bounds the records taken too.
void SafeLogger::runWriters() {
  records_ = internal::LogRecordPool::Make();
  std::vector<const internal::LogEntryHead*> batch;
  for (bool ended = false; !ended;) {
    cachelist_.Collect(batch);
    // Taken after the records were queued: a writer removed before a record was logged never
    // sees it.
    auto writers = std::make_shared<const std::vector<LogWriterRef>>(listener.Snapshot());
    {
      std::lock_guard lock(cur_mu_);
      cur_writers_.swap(writers);
      cur_write_.store(kNoWriter, std::memory_order_relaxed);
    }
    writers.reset();  // the previous batch's list, released outside the lock
    for (const internal::LogEntryHead* entry : batch) {
      if (entry->end) {  // Close's end marker: everything before it is written
        ended = true;
        break;
      }
      LogRecordRef rec = makeRecord(*entry);
      cachelist_.MarkHandedOut(*entry);
      for (size_t i = 0; i < cur_writers_->size(); ++i) callWriter(i, (*cur_writers_)[i], rec);
      records_->Reuse(std::move(rec));
    }
  }
  listener.ForEach([](const LogWriterRef& writer) { RunWithPanicHandler([&] { writer->Close(); }); });
  std::shared_ptr<const std::vector<LogWriterRef>> last;
  {
    std::lock_guard lock(cur_mu_);
    last.swap(cur_writers_);
  }
}

// The texts are copied into the reused record's buffers, so that steady logging allocates
// nothing once they have grown.
LogRecordRef SafeLogger::makeRecord(const internal::LogEntryHead& entry) {
  LogRecordRef rec = records_->Take();
  rec->Level = entry.level;
  rec->Created = entry.created;
  if (entry.has_site) rec->Source = sites_.Text(entry.site);
  else rec->Source.clear();
  rec->Typestr = entry.type();
  rec->Msg = entry.msg();
  const auto buf = entry.buf();
  rec->Buf.assign(buf.begin(), buf.end());
  return rec;
}

// Marks the call for the full-queue warning without a lock: the start time, then the writer.
void SafeLogger::callWriter(size_t index, const LogWriterRef& writer, const LogRecordRef& rec) {
  cur_write_start_ns_.store(UnixNanos(clock_->Now()), std::memory_order_relaxed);
  cur_write_.store(index, std::memory_order_release);
  // A writer that fails costs only this call; the other writers and later records go on.
  RunWithPanicHandler([&] { writer->LogWrite(rec); });
}

void SafeLogger::Close() {
  std::lock_guard close_lock(close_mu_);
  cachelist_.PushEnd();  // the end marker goes in once, regardless of the limit
  // A writer that closes its own logger cannot wait for itself; the thread ends after it.
  if (!thread_.IsCurrent()) thread_.Join();
}

}  // namespace utils
