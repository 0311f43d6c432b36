#include "runtime/log_record_queue.h"

#include <chrono>
#include <thread>
#include <utility>

namespace utils::internal {
namespace {

// Entry lists and texts above these sizes are released once handed out, so that one burst or
// one huge message does not stay allocated for the life of the logger.
constexpr size_t kKeepEntries = 4096;
constexpr size_t kKeepTextBytes = 1024;

constexpr std::chrono::milliseconds kNap{1};

// The shard of the calling thread: threads are numbered in the order they first log.
size_t ShardOfThisThread() {
  static std::atomic<size_t> next_thread{0};
  thread_local const size_t shard = next_thread.fetch_add(1, std::memory_order_relaxed) % LogRecordQueue::kShards;
  return shard;
}

void Trim(std::string& text) {
  if (text.capacity() > kKeepTextBytes) std::string().swap(text);
}

}  // namespace

LogEntry& LogRecordQueue::NextFree(Entries& e) {
  if (e.used == e.items.size()) e.items.emplace_back();
  return e.items[e.used++];
}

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

LogRecordQueue::PushResult LogRecordQueue::Push(LogEntryFields&& f, size_t* queued_now) {
  Shard& shard = shards_[ShardOfThisThread()];
  {
    std::lock_guard lock(shard.mu);
    if (ended_.load(std::memory_order_acquire)) return PushResult::Ended;
    uint64_t ticket;
    if (!TakeTicket(&ticket, queued_now)) return PushResult::Full;
    LogEntry& e = NextFree(shard.entries);
    e.ticket = ticket;
    e.end = false;
    e.level = f.level;
    e.created = f.created;
    e.has_site = f.site != nullptr;
    if (f.site) e.site = *f.site;
    e.type.assign(f.type);
    e.msg.assign(f.msg);
    e.buf = std::move(f.buf);
  }
  WakeCollector();
  return PushResult::Queued;
}

void LogRecordQueue::PushEnd() {
  Shard& shard = shards_[ShardOfThisThread()];
  {
    std::lock_guard lock(shard.mu);
    if (ended_.exchange(true, std::memory_order_acq_rel)) return;
    LogEntry& e = NextFree(shard.entries);
    e.ticket = tickets_.fetch_add(1, std::memory_order_seq_cst);
    e.end = true;
    e.buf.clear();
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

void LogRecordQueue::MarkHandedOut(LogEntry& entry) {
  Bytes().swap(entry.buf);
  Trim(entry.type);
  Trim(entry.msg);
  handed_out_.fetch_add(1, std::memory_order_release);
}

// Called when the queue has run empty: lists a burst grew beyond kKeepEntries are released.
void LogRecordQueue::ReleaseLargeLists() {
  for (size_t s = 0; s < kShards; ++s) {
    Taken& t = taken_[s];
    if (t.read == t.entries.used && t.entries.items.size() > kKeepEntries) {
      std::deque<LogEntry>().swap(t.entries.items);
      t.entries.used = t.read = 0;
    }
    std::deque<LogEntry> large;
    {
      std::lock_guard lock(shards_[s].mu);
      Entries& e = shards_[s].entries;
      if (e.used == 0 && e.items.size() > kKeepEntries) large.swap(e.items);
    }
  }
}

// Swaps a shard's queued entries with the collector's exhausted ones, which go back for reuse.
void LogRecordQueue::Refill(size_t s) {
  Taken& t = taken_[s];
  t.entries.used = 0;  // every entry was handed out and trimmed
  t.read = 0;
  {
    std::lock_guard lock(shards_[s].mu);
    std::swap(t.entries, shards_[s].entries);
  }
  UpdateHead(s);
}

void LogRecordQueue::UpdateHead(size_t s) {
  const Taken& t = taken_[s];
  heads_[s] = t.read < t.entries.used ? t.entries.items[t.read].ticket : kNoHead;
}

void LogRecordQueue::Collect(std::vector<LogEntry*>& batch) {
  batch.clear();
  bool napped = false;
  for (;;) {
    for (size_t s = 0; s < kShards; ++s) {
      if (taken_[s].read == taken_[s].entries.used) Refill(s);
    }
    // Merge the shards by ticket. The shard that gave the last entry likely gives the next.
    for (;;) {
      size_t s = last_shard_;
      bool found = false;
      for (size_t k = 0; k < kShards; ++k, s = (s + 1) % kShards) {
        if (heads_[s] == next_ticket_) {
          found = true;
          break;
        }
      }
      if (!found) break;
      Taken& t = taken_[s];
      batch.push_back(&t.entries.items[t.read++]);
      UpdateHead(s);
      ++next_ticket_;
      last_shard_ = s;
    }
    if (!batch.empty()) return;
    // A ticket is out whose entry is not in yet: its pusher is inside its shard's lock.
    if (tickets_.load(std::memory_order_seq_cst) > next_ticket_) {
      std::this_thread::yield();
      continue;
    }
    // Nothing queued: look again after a short nap, which no pusher has to end, so a busy logger
    // costs its callers no wake-up calls; only after a nap that found nothing does the collector
    // sleep until a pusher wakes it.
    if (!napped) {
      napped = true;
      std::this_thread::sleep_for(kNap);
      continue;
    }
    napped = false;
    ReleaseLargeLists();
    std::unique_lock lock(wake_mu_);
    collector_waits_.store(true, std::memory_order_seq_cst);
    wake_cv_.wait(lock, [&] { return tickets_.load(std::memory_order_seq_cst) > next_ticket_; });
    collector_waits_.store(false, std::memory_order_relaxed);
  }
}

}  // namespace utils::internal
