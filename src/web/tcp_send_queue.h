// zuknet::TcpSendQueue: the send queue of one server connection.
//
// Senders Push shared buffers (each with an optional done callback); one worker thread takes
// everything that is queued at once and hands it, in queue order, to the batch callback, which
// writes the whole batch with gathered writes. At most kMaxEntries buffers wait: a push to a
// full queue is refused with "队列超过堆积数量[1024]！" and drops nothing already queued; after
// Stop every push is refused with "任务已经请求停止！". Stop wakes the worker, waits for it and
// hands back what is still queued, unsent, so that the owner can answer its done callbacks.
//
// The worker sleeps until a push or Stop, so an idle connection costs no wake-ups. Once a buffer
// has arrived it collects for at most kCollectTime (1 ms, the period at which a polling queue
// would look) or until kBatchFull buffers wait, so a stream costs one wake-up and a few system
// calls per batch instead of per buffer.
//
// The worker keeps the queue alive while it runs; the owner calls Stop (never from the batch
// callback). The batch callback runs without the queue's lock held.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "foundation/date_time.h"
#include "foundation/error.h"
#include "foundation/thread.h"
#include "foundation/variant.h"

namespace zuknet {

// A buffer handed to a send operation; shared by every connection it is sent to.
using SharedBytes = std::shared_ptr<const utils::Bytes>;
// Called on the send worker after a queued write: bytes written and the write's error.
using SendDoneFunc = std::function<void(int count, const utils::Error& err)>;
// The same with the wall-clock time taken just before the write began.
using SendDoneFunc2 = std::function<void(int count, utils::Time started, const utils::Error& err)>;

class TcpSendQueue : public std::enable_shared_from_this<TcpSendQueue> {
  struct Passkey {};

 public:
  static constexpr size_t kMaxEntries = 1024;
  static constexpr size_t kBatchFull = 64;  // as many buffers as one gathered write takes
  static constexpr std::chrono::microseconds kCollectTime{1000};

  struct Entry {
    SharedBytes buf;
    SendDoneFunc2 done;  // may be empty
  };
  // Writes one batch; the entries are in queue order and the vector is the callback's to use.
  using BatchFunc = std::function<void(std::vector<Entry>& batch)>;

  explicit TcpSendQueue(Passkey) {}
  ~TcpSendQueue();
  TcpSendQueue(const TcpSendQueue&) = delete;
  TcpSendQueue& operator=(const TcpSendQueue&) = delete;

  // A running queue, or none with err set when its thread could not start.
  static std::shared_ptr<TcpSendQueue> Start(BatchFunc write, utils::Error& err);

  utils::Error Push(SharedBytes buf, SendDoneFunc2 done);
  // The entries that were queued and never taken, in queue order.
  std::vector<Entry> Stop();
  size_t Count() const;

 private:
  void Run();

  BatchFunc write_;
  mutable std::mutex mu_;  // guards the fields below
  std::condition_variable cv_;
  std::vector<Entry> queue_;
  bool stopped_ = false;
  utils::Thread thread_;  // set once by Start
};

}  // namespace zuknet
