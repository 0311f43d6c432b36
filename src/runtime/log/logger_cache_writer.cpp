#include "runtime/log/logger_cache_writer.h"

#include <utility>

namespace utils {

LoggerCacheWriter::LoggerCacheWriter(int max_queue, Duration interval, LoggerCacheWriterCb cb,
                                     std::function<void()> on_close)
    : cacheQueue(NewQueueTaskFunc()), on_close_(std::move(on_close)) {
  // The callback reaches the queue through a weak reference: the queue holds the callback.
  std::weak_ptr<QueueTask> weak = cacheQueue;
  cacheQueue->ConfigMaxQueueSize(max_queue).ConfigIntervalCallBack(interval, [weak, cb = std::move(cb)] {
    if (!cb) return;
    if (QueueTaskRef queue = weak.lock()) cb(*queue);
  });
  cacheQueue->Start();
}

std::shared_ptr<LoggerCacheWriter> NewLoggerCacheWriter(int max_queue, Duration interval,
                                                        LoggerCacheWriterCb cb,
                                                        std::function<void()> on_close) {
  return std::make_shared<LoggerCacheWriter>(max_queue, interval, std::move(cb), std::move(on_close));
}

void LoggerCacheWriter::Close() {
  if (on_close_) on_close_();
  cacheQueue->Stop();
}

void LoggerCacheWriter::LogWrite(const LogRecordRef& rec) {
  if (!rec || !Admits(rec->Level)) return;
  (void)cacheQueue->Push(rec);  // a full queue refuses and counts it; dropping is the design
}

}  // namespace utils
