#include "runtime/log/log_record_queue.h"

#include <chrono>
#include <thread>
#include <utility>

#include "runtime/core/multi_group_task_lock.h"

namespace utils::internal {
namespace {

constexpr std::chrono::milliseconds kNap{1};
constexpr int kSpins = 64;

// The shard of the calling thread: threads are numbered in the order they first log.
size_t ShardOfThisThread() {
  static std::atomic<size_t> next_thread{0};
  thread_local const size_t shard = next_thread.fetch_add(1, std::memory_order_relaxed) % LogRecordQueue::kShards;
  return shard;
}

}  // namespace

// Called under a shard's lock, so that each shard's entries are in ticket order.
bool LogRecordQueue::TakeTicket(uint64_t* ticket, size_t* queued_now) {
  if (limit_ == 0) {
    *ticket = tickets_.fetch_add(1, std::memory_order_seq_cst);
    return true;
  }
  uint64_t t = tickets_.load(std::memory_order_relaxed);
  for (;;) {
    const uint64_t queued = t - handed_out_.load(std::memory_order_acquire);
    if (queued >= limit_) {
      *queued_now = static_cast<size_t>(queued);
      return false;
    }
    if (tickets_.compare_exchange_weak(t, t + 1, std::memory_order_seq_cst, std::memory_order_relaxed)) break;
  }
  *ticket = t;
  return true;
}

bool LogRecordQueue::TakeBytes(uint64_t bytes) {
  uint64_t queued = queued_bytes_.load(std::memory_order_relaxed);
  do {
    if (queued != 0 && queued + bytes > kMaxQueuedBytes) return false;
  } while (!queued_bytes_.compare_exchange_weak(queued, queued + bytes, std::memory_order_relaxed));
  return true;
}

LogRecordQueue::PushResult LogRecordQueue::Push(const LogEntryFields& f, size_t* queued_now) {
  Shard& shard = shards_[ShardOfThisThread()];
  const uint64_t bytes = f.type.size() + f.msg.size() + f.buf.size();
  {
    std::lock_guard lock(shard.mu);
    if (ended_.load(std::memory_order_acquire)) return PushResult::Ended;
    if (!TakeBytes(bytes)) {
      *queued_now = static_cast<size_t>(tickets_.load(std::memory_order_relaxed) -
                                        handed_out_.load(std::memory_order_acquire));
      return PushResult::Full;
    }
    uint64_t ticket;
    if (!TakeTicket(&ticket, queued_now)) {
      queued_bytes_.fetch_sub(bytes, std::memory_order_relaxed);
      return PushResult::Full;
    }
    shard.chain.Append(ticket, false, f);
  }
  WakeCollector();
  return PushResult::Queued;
}

void LogRecordQueue::PushEnd() {
  Shard& shard = shards_[ShardOfThisThread()];
  {
    std::lock_guard lock(shard.mu);
    if (ended_.exchange(true, std::memory_order_acq_rel)) return;
    shard.chain.Append(tickets_.fetch_add(1, std::memory_order_seq_cst), true, {});
  }
  WakeCollector();
}

// The collector announces that it waits before it looks at the ticket counter one last time; a
// pusher takes its ticket before it looks at the announcement. So either the collector sees the
// ticket, or the pusher sees the announcement and wakes it.
void LogRecordQueue::WakeCollector() {
  if (!collector_waits_.load(std::memory_order_seq_cst)) return;
  std::lock_guard lock(wake_mu_);
  wake_cv_.notify_one();
}

// Only the collector writes the count, so a plain store does.
void LogRecordQueue::MarkHandedOut(const LogEntryHead& entry) {
  queued_bytes_.fetch_sub(uint64_t{entry.type_len} + entry.msg_len + entry.buf_len,
                          std::memory_order_relaxed);
  handed_out_.store(handed_out_.load(std::memory_order_relaxed) + 1, std::memory_order_release);
}

void LogRecordQueue::UpdateHead(size_t s) {
  const LogEntryHead* head = shards_[s].chain.Peek();
  heads_[s] = head ? head->ticket : kNoHead;
}

void LogRecordQueue::Collect(std::vector<const LogEntryHead*>& batch) {
  batch.clear();
  // The entries handed out from the last batch are done with: their chunks go back for reuse.
  for (Shard& shard : shards_) shard.chain.Recycle();
  bool napped = false;
  int spins = 0;
  for (;;) {
    for (size_t s = 0; s < kShards; ++s) {
      if (heads_[s] == kNoHead) UpdateHead(s);
    }
    // Merge the shards by ticket. The shard that gave the last entry likely gives the next.
    while (batch.size() < kMaxBatch) {
      size_t s = last_shard_;
      bool found = false;
      for (size_t k = 0; k < kShards; ++k, s = (s + 1) % kShards) {
        if (heads_[s] == next_ticket_) {
          found = true;
          break;
        }
      }
      if (!found) break;
      LogEntryChain& chain = shards_[s].chain;
      batch.push_back(chain.Peek());
      chain.Advance();
      UpdateHead(s);
      ++next_ticket_;
      last_shard_ = s;
    }
    if (!batch.empty()) return;
    // A ticket is out whose entry is not in yet: its pusher is inside its shard's lock, for a
    // few dozen instructions, so a short pause comes before giving up the processor.
    if (tickets_.load(std::memory_order_seq_cst) > next_ticket_) {
      if (SpinningHelps() && ++spins <= kSpins) CpuRelax();
      else std::this_thread::yield();
      continue;
    }
    spins = 0;
    // Nothing queued: look again after a short nap, which no pusher has to end, so a busy logger
    // costs its callers no wake-up calls; only after a nap that found nothing does the collector
    // sleep until a pusher wakes it, with the shards' spare chunks freed.
    if (!napped) {
      napped = true;
      std::this_thread::sleep_for(kNap);
      continue;
    }
    napped = false;
    for (Shard& shard : shards_) {
      shard.chain.Recycle();
      shard.chain.ReleaseSpares();
    }
    std::unique_lock lock(wake_mu_);
    collector_waits_.store(true, std::memory_order_seq_cst);
    wake_cv_.wait(lock, [&] { return tickets_.load(std::memory_order_seq_cst) > next_ticket_; });
    collector_waits_.store(false, std::memory_order_relaxed);
  }
}

}  // namespace utils::internal
