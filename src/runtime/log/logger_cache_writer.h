// LoggerCacheWriter: collects admitted records in its own QueueTask (one record per entry, as a
// LogRecord object) and lets a consumer ship them in batches: the queue's one worker calls the
// callback with the queue every interval while the queue is empty and back to back while it is
// not; the callback takes records out, typically with PopTaskArgMaxFunc. A record that finds
// the queue full is dropped (counted as a refused push of the queue). Close first runs on_close
// (when given: it tells the consumer to stop waiting, so that a worker shipping to an endpoint
// that does not answer ends soon), then stops the queue and joins its worker (so does the
// destructor); records still queued stay unread.
#pragma once

#include <functional>
#include <memory>

#include "runtime/log/log_writer.h"
#include "runtime/pool/queue_task.h"

namespace utils {

using LoggerCacheWriterCb = std::function<void(QueueTask& queue)>;

class LoggerCacheWriter final : public ILogWriter, public LogLevelFilter {
 public:
  LoggerCacheWriter(int max_queue, Duration interval, LoggerCacheWriterCb cb, std::function<void()> on_close);
  ~LoggerCacheWriter() override { cacheQueue->Stop(); }  // the queue's worker ends with its writer

  LoggerCacheWriter& SetLvlFilter(LogLevel level, LogOp op) {
    SetFilter(level, op);
    return *this;
  }

  void Close() override;
  void LogWrite(const LogRecordRef& rec) override;

  const QueueTaskRef cacheQueue;

 private:
  const std::function<void()> on_close_;
};

// A cache writer whose queue (limit max_queue, interval as ConfigIntervalCallBack takes it: 0
// gives 100 ms) is started at once with one worker.
std::shared_ptr<LoggerCacheWriter> NewLoggerCacheWriter(int max_queue, Duration interval,
                                                        LoggerCacheWriterCb cb,
                                                        std::function<void()> on_close);

}  // namespace utils
