#include "tcp/tcp_send_queue.h"

#include <algorithm>
#include <utility>

#include "foundation/core/locked_field.h"
#include "foundation/threads/panic.h"
#include "foundation/variant/sprintf.h"

namespace zuknet {

namespace {

// A receiver that fell behind has every further buffer of a stream refused: the answer is made once.
const utils::Error& QueueFullError() {
  static const utils::Error full = utils::Error::New(utils::Sprintf("队列超过堆积数量[%d]！", TcpSendQueue::kMaxEntries));
  return full;
}

}  // namespace

std::shared_ptr<TcpSendQueue> TcpSendQueue::Start(BatchFunc write, utils::Error& err) {
  return Start(std::move(write), nullptr, err);
}

std::shared_ptr<TcpSendQueue> TcpSendQueue::Start(BatchFunc write, TryNowFunc tryNow, utils::Error& err) {
  auto queue = std::make_shared<TcpSendQueue>(Passkey{});
  queue->write_ = std::move(write);
  queue->tryNow_ = std::move(tryNow);
  err = queue->thread_.Start("tcp-send", [self = queue] { self->Run(); });
  if (err) return nullptr;
  return queue;
}

TcpSendQueue::~TcpSendQueue() {
  // The worker held the last reference: its own handle cannot join it.
  if (thread_.IsCurrent()) thread_.Detach();
}

utils::Error TcpSendQueue::Push(SharedBytes buf, SendDoneFunc2 done) {
  const size_t size = buf.size();
  std::unique_lock lock(mu_);
  if (stopped_) return utils::Error::New("任务已经请求停止！");
  if (tryNow_ && !done && queue_.empty() && !senderWriting_ && !workerWriting_) {
    WriteNow(lock, std::move(buf));
    return {};
  }
  if (queue_.size() >= kMaxEntries || (!queue_.empty() && bytes_ + size > kMaxBytes)) {
    ++dropped_;
    return QueueFullError();
  }
  queue_.push_back(Entry{std::move(buf), std::move(done)});
  bytes_ += size;
  // The worker sleeps on an empty queue and, after the first buffer, until a batch is full.
  const bool batchFull = bytes_ >= kBatchBytes && bytes_ - size < kBatchBytes;
  if (queue_.size() == 1 || queue_.size() == kBatchFull || batchFull) cv_.notify_one();
  return {};
}

void TcpSendQueue::WriteNow(std::unique_lock<std::mutex>& lock, SharedBytes buf) {
  senderWriting_ = true;
  lock.unlock();
  const size_t size = buf.size();
  size_t left = size;  // a write that threw is left to the worker, which tries again
  utils::RunWithPanicHandler([&] { left = std::min(tryNow_(buf), size); });
  lock.lock();
  senderWriting_ = false;
  // The rest goes first: whatever other senders queued meanwhile came after it. After Stop it
  // is dropped, as everything queued is.
  if (left > 0 && !stopped_) {
    queue_.insert(queue_.begin(), Entry{std::move(buf), nullptr, size - left});
    bytes_ += left;
  }
  if (!queue_.empty()) cv_.notify_one();
}

std::vector<TcpSendQueue::Entry> TcpSendQueue::Stop() {
  {
    std::lock_guard lock(mu_);
    stopped_ = true;
    cv_.notify_one();
  }
  thread_.Join();
  std::vector<Entry> unsent;
  {
    std::lock_guard lock(mu_);
    unsent.swap(queue_);
  }
  return unsent;
}

size_t TcpSendQueue::Count() const {
  std::lock_guard lock(mu_);
  return queue_.size();
}

uint64_t TcpSendQueue::Dropped() const { return utils::ReadLocked(mu_, dropped_); }

void TcpSendQueue::Run() {
  std::vector<Entry> batch;
  for (;;) {
    {
      std::unique_lock lock(mu_);
      cv_.wait(lock, [this] { return stopped_ || (!queue_.empty() && !senderWriting_); });
      // The first buffer waits a moment for company, so that a stream goes out in large
      // gathered writes and wakes the worker once per batch, not once per buffer.
      cv_.wait_for(lock, kCollectTime,
                   [this] { return stopped_ || queue_.size() >= kBatchFull || bytes_ >= kBatchBytes; });
      if (stopped_) return;
      batch.swap(queue_);  // the emptied batch of the last round becomes the queue: no allocation
      bytes_ = 0;
      workerWriting_ = true;
    }
    utils::RunWithPanicHandler([&] { write_(batch); });
    {
      std::lock_guard lock(mu_);
      workerWriting_ = false;
    }
    batch.clear();
    // A burst leaves no large vector behind: an idle connection keeps room for one batch only.
    if (batch.capacity() > kBatchFull) std::vector<Entry>().swap(batch);
    if (batch.capacity() < kBatchFull) batch.reserve(kBatchFull);
  }
}

}  // namespace zuknet
