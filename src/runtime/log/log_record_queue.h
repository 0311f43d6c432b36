// LogRecordQueue: the bounded queue between SafeLogger's callers and its one writer thread.
//
// Callers push into one of kShards shards, picked by thread, each a short critical section that
// copies the caller's already formatted texts to the end of the shard's chunk chain
// (LogEntryChain: steady logging allocates nothing in the callers, threads on different shards
// never meet on one lock, and the writer thread reads each shard through contiguous memory).
// Every entry takes a ticket from one counter as it is queued, and the writer thread takes
// entries strictly in ticket order, so the writer sees records in the order their pushes
// happened, as with one queue: a record logged after another one (in the same thread, or after
// the two threads synchronised) is always written after it.
//
// Bound: at most `limit` entries (0 or less: no limit) are queued and not yet handed out
// (MarkHandedOut); the entries the writer thread has collected count until then. Whatever the
// limit, the entries waiting hold at most kMaxQueuedBytes of texts (one larger entry still enters
// an empty queue), since a message may carry what a peer sent and a count alone would let a few
// peers' large messages hold the host's memory. A push that finds the queue full is refused and
// learns how many entries were queued. After PushEnd (Close's end marker, which ignores the
// limits) every push is refused.
//
// Collect blocks the writer thread until entries are queued, then returns up to kMaxBatch
// entries in ticket order; the entries stay valid until the next Collect. Only one thread may
// collect. An empty queue is looked at again after 1 ms before the collector sleeps until a push
// wakes it: pushes into a busy queue never make a wake-up call, and an idle logger does not poll.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <vector>

#include "runtime/log/log_entry_chain.h"

namespace utils::internal {

class LogRecordQueue {
 public:
  static constexpr size_t kShards = 16;
  static constexpr uint64_t kMaxQueuedBytes = 4 * 1024 * 1024;

  explicit LogRecordQueue(int limit) : limit_(limit > 0 ? static_cast<uint64_t>(limit) : 0) {
    for (uint64_t& head : heads_) head = kNoHead;
  }
  LogRecordQueue(const LogRecordQueue&) = delete;
  LogRecordQueue& operator=(const LogRecordQueue&) = delete;

  enum class PushResult { Queued, Full, Ended };
  // queued_now receives the number of queued entries when the queue was full.
  PushResult Push(const LogEntryFields& fields, size_t* queued_now);
  // Queues the end marker, regardless of the limit, once; later pushes are refused.
  void PushEnd();

  static constexpr size_t kMaxBatch = 256;
  void Collect(std::vector<const LogEntryHead*>& batch);
  // The entry's record was handed out: it no longer counts as queued.
  void MarkHandedOut(const LogEntryHead& entry);

 private:
  struct alignas(64) Shard {
    std::mutex mu;  // serialises the shard's pushes
    LogEntryChain chain;
  };

  bool TakeTicket(uint64_t* ticket, size_t* queued_now);
  // Adds an entry's bytes to those queued unless they would pass kMaxQueuedBytes.
  bool TakeBytes(uint64_t bytes);
  void WakeCollector();
  void UpdateHead(size_t shard);

  // Read by every push. The two counters are written all the time, tickets_ by the pushers and
  // handed_out_ by the collector, so each has a cache line of its own.
  const uint64_t limit_;
  std::atomic<bool> ended_{false};
  alignas(64) std::atomic<uint64_t> tickets_{0};     // tickets given out
  alignas(64) std::atomic<uint64_t> handed_out_{0};  // entries handed to the writers
  std::atomic<uint64_t> queued_bytes_{0};            // texts of the entries not handed out
  Shard shards_[kShards];

  // Collector side, touched by the collecting thread only.
  // The ticket of each shard's next entry to collect (kNoHead: none), side by side, so that the
  // merge looks at one or two cache lines for each entry, not at every shard's entries.
  static constexpr uint64_t kNoHead = UINT64_MAX;
  uint64_t heads_[kShards];
  uint64_t next_ticket_ = 0;
  size_t last_shard_ = 0;

  // Read by every push, written only when the collector goes to sleep or wakes: kept off the
  // collector's own fields above, which change with every entry.
  alignas(64) std::atomic<bool> collector_waits_{false};
  std::mutex wake_mu_;
  std::condition_variable wake_cv_;
};

}  // namespace utils::internal
