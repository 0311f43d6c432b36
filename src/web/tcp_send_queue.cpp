#include "web/tcp_send_queue.h"

#include <utility>

#include "foundation/panic.h"
#include "foundation/sprintf.h"

namespace zuknet {

std::shared_ptr<TcpSendQueue> TcpSendQueue::Start(BatchFunc write, utils::Error& err) {
  auto queue = std::make_shared<TcpSendQueue>(Passkey{});
  queue->write_ = std::move(write);
  queue->thread_ = utils::Thread::Start(
      "tcp-send", [self = queue] { self->Run(); }, utils::kDefaultThreadStack, &err);
  if (err) return nullptr;
  return queue;
}

TcpSendQueue::~TcpSendQueue() {
  // The worker held the last reference: its own handle cannot join it.
  if (thread_.IsCurrent()) thread_.Detach();
}

utils::Error TcpSendQueue::Push(SharedBytes buf, SendDoneFunc2 done) {
  std::lock_guard lock(mu_);
  if (stopped_) return utils::Error::New("任务已经请求停止！");
  if (queue_.size() >= kMaxEntries)
    return utils::Error::New(utils::Sprintf("队列超过堆积数量[%d]！", kMaxEntries));
  queue_.push_back(Entry{std::move(buf), std::move(done)});
  // The worker sleeps on an empty queue and, after the first buffer, until a batch is full.
  if (queue_.size() == 1 || queue_.size() == kBatchFull) cv_.notify_one();
  return {};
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

void TcpSendQueue::Run() {
  std::vector<Entry> batch;
  for (;;) {
    {
      std::unique_lock lock(mu_);
      cv_.wait(lock, [this] { return stopped_ || !queue_.empty(); });
      // The first buffer waits a moment for company, so that a stream goes out in large
      // gathered writes and wakes the worker once per batch, not once per buffer.
      cv_.wait_for(lock, kCollectTime, [this] { return stopped_ || queue_.size() >= kBatchFull; });
      if (stopped_) return;
      batch.swap(queue_);  // the emptied batch of the last round becomes the queue: no allocation
    }
    utils::RunWithPanicHandler([&] { write_(batch); });
    batch.clear();
    // A burst leaves no large vector behind: an idle connection keeps room for one batch only.
    if (batch.capacity() > kBatchFull) std::vector<Entry>().swap(batch);
    if (batch.capacity() < kBatchFull) batch.reserve(kBatchFull);
  }
}

}  // namespace zuknet
