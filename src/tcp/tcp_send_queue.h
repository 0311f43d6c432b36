// zuknet::TcpSendQueue: the send queue of one server connection.
//
// Senders Push shared buffers (each with an optional done callback); one worker thread takes
// everything that is queued at once and hands it, in queue order, to the batch callback, which
// writes the whole batch with gathered writes.
//
// A queue started with a try-now callback lets a sender write itself while the queue is empty
// and nothing is being written: Push hands a buffer without a done callback to that callback in
// the sender's thread, which writes what the socket takes without waiting. Only what is left
// of the buffer is queued, and only then is the worker woken, so a receiver that keeps up
// costs the stream no thread hand-over at all. Writes stay in order and one at a time: while
// a sender writes, other pushes queue behind it and the worker waits; while the worker writes,
// pushes queue. A buffer with a done callback always goes through the worker, where its
// callback runs. At most kMaxEntries buffers and kMaxBytes wait
// (as much as kMaxEntries reads of 1024 bytes; one larger buffer still enters an empty queue):
// a push to a full queue is refused with "队列超过堆积数量[1024]！", counted in Dropped(), and
// drops nothing already queued; after Stop every push is refused with "任务已经请求停止！". Stop wakes the
// worker, waits for it and hands back what is still queued,
// unsent, so that the owner can answer its done callbacks.
//
// Push never waits: a receiver that does not keep up only fills its own queue and then has its
// buffers refused, so one fan-out over many receivers costs each of them only the time of the
// pushes, whatever the others do.
//
// The worker sleeps until a push or Stop, so an idle connection costs no wake-ups. Once a buffer
// has arrived it collects for at most kCollectTime (1 ms, the period at which a polling queue
// would look) or until kBatchFull buffers or kBatchBytes wait, so a stream costs one wake-up and
// a few system calls per batch instead of per buffer.
//
// The worker keeps the queue alive while it runs; the owner calls Stop (never from the batch
// callback). The batch callback runs without the queue's lock held.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "foundation/core/error.h"
#include "foundation/text/shared_bytes.h"
#include "foundation/threads/thread.h"
#include "foundation/variant/date_time.h"

namespace zuknet {

// A buffer handed to a send operation; shared by every connection it is sent to, never copied.
using SharedBytes = utils::SharedBytes;
// Called on the send worker after a queued write: bytes written and the write's error.
using SendDoneFunc = std::function<void(int count, const utils::Error& err)>;
// The same with the wall-clock time taken just before the write began.
using SendDoneFunc2 = std::function<void(int count, utils::Time started, const utils::Error& err)>;

class TcpSendQueue : public std::enable_shared_from_this<TcpSendQueue> {
  struct Passkey {};

 public:
  static constexpr size_t kMaxEntries = 1024;
  static constexpr size_t kMaxBytes = kMaxEntries * 1024;
  static constexpr size_t kBatchFull = 64;  // as many buffers as one gathered write takes
  static constexpr size_t kBatchBytes = 64 * 1024;
  static constexpr std::chrono::microseconds kCollectTime{1000};

  struct Entry {
    SharedBytes buf;
    SendDoneFunc2 done;  // may be empty
    size_t sent = 0;     // bytes of buf already written by a sender; the batch writes the rest
  };
  // Writes one batch; the entries are in queue order and the vector is the callback's to use.
  using BatchFunc = std::function<void(std::vector<Entry>& batch)>;
  // Writes what the socket takes of buf now, without waiting; the bytes still to be written
  // (0 also when the write failed: the buffer is done with and the connection goes down).
  using TryNowFunc = std::function<size_t(const SharedBytes& buf)>;

  explicit TcpSendQueue(Passkey) {}
  ~TcpSendQueue();
  TcpSendQueue(const TcpSendQueue&) = delete;
  TcpSendQueue& operator=(const TcpSendQueue&) = delete;

  // A running queue, or none with err set when its thread could not start.
  static std::shared_ptr<TcpSendQueue> Start(BatchFunc write, utils::Error& err);
  static std::shared_ptr<TcpSendQueue> Start(BatchFunc write, TryNowFunc tryNow, utils::Error& err);

  utils::Error Push(SharedBytes buf, SendDoneFunc2 done);
  // The entries that were queued and never taken, in queue order.
  std::vector<Entry> Stop();
  size_t Count() const;
  uint64_t Dropped() const;  // pushes refused because the queue was full

 private:
  void Run();
  // Push's own write while the queue is idle; called and returning with mu_ held.
  void WriteNow(std::unique_lock<std::mutex>& lock, SharedBytes buf);

  BatchFunc write_;
  TryNowFunc tryNow_;  // may be empty: every buffer goes through the worker
  mutable std::mutex mu_;         // guards the fields below
  std::condition_variable cv_;    // wakes the worker
  std::vector<Entry> queue_;
  size_t bytes_ = 0;  // bytes in queue_
  uint64_t dropped_ = 0;
  bool stopped_ = false;
  bool senderWriting_ = false;  // a sender is in tryNow_: the worker waits
  bool workerWriting_ = false;  // the worker is in write_ with a batch: senders queue
  utils::Thread thread_;  // set once by Start
};

}  // namespace zuknet
