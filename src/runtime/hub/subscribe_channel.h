// subscribeChannel: one channel of a hub: its id, its subscribers in subscription order, the busy
// flag of the guarded walk with its trace, and the channel's counters.
//
// The subscriber list is copy-on-write: a walk holds the current list (one atomic load, published
// in the walking thread's HubReadFrame) for its whole length, while subscriptions and removals
// (from any thread, also from inside a callback) publish a new list. A walk thus sees the list as
// it was when the walk began; an entry removed meanwhile is skipped by its own retired mark. A
// replaced list is freed by a later writer once no frame and no trace refers to it.
//
// The trace (lastdisp_t and the steps of the last guarded walk) is written by the walking thread
// without a lock and read by reports; the steps live in the walked list, are kept raw (subscriber
// index, second) and formatted only when a report asks.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "foundation/variant/date_time.h"
#include "foundation/variant/variant.h"
#include "runtime/core/monitor_speed_rec.h"
#include "runtime/hub/subscribe_channel_busy.h"
#include "runtime/hub/subscribe_entry.h"

namespace utils {

// A Time that one thread writes and others read; a reader may see a half-written value, which
// only reports read.
class RelaxedTime {
 public:
  void Store(Time t) {
    sec_.store(t.Unix(), std::memory_order_relaxed);
    nsec_.store(t.Nanosecond(), std::memory_order_relaxed);
    zone_.store(Pack(t.zone()), std::memory_order_relaxed);
  }
  Time Load() const;

 private:
  static int64_t Pack(Zone z) {
    const int32_t offset = z.kind() == Zone::Kind::Fixed ? z.OffsetAt(0) : 0;  // only a fixed zone has one
    return (static_cast<int64_t>(z.kind()) << 32) | static_cast<uint32_t>(offset);
  }

  std::atomic<int64_t> sec_{Time::kZeroUnix};
  std::atomic<int32_t> nsec_{0};
  std::atomic<int64_t> zone_{0};
};

class subscribeChannel : public std::enable_shared_from_this<subscribeChannel> {
 public:
  using EntryRef = std::shared_ptr<SubscriberEntry>;

  // An immutable list of subscribers, with room for the steps of one guarded walk over it, made
  // by the first guarded walk over it (an asynchronous hub's plain walks trace nothing).
  class List {
   public:
    explicit List(std::vector<EntryRef> entries) : entries_(std::move(entries)) {}
    ~List() { delete[] steps_.load(std::memory_order_relaxed); }
    List(const List&) = delete;
    List& operator=(const List&) = delete;
    const std::vector<EntryRef>& entries() const { return entries_; }
    size_t size() const { return entries_.size(); }
    bool empty() const { return entries_.empty(); }

   private:
    friend class subscribeChannel;
    struct Step {
      std::atomic<uint32_t> index{0};
      std::atomic<int64_t> sec{0};
    };
    // Only the walk that holds the busy flag writes the steps; reports read them once the trace
    // names the list.
    void MakeSteps() const {
      if (steps_.load(std::memory_order_acquire) != nullptr) return;
      Step* made = new Step[entries_.size()];
      Step* none = nullptr;
      if (!steps_.compare_exchange_strong(none, made, std::memory_order_acq_rel)) delete[] made;
    }
    std::vector<EntryRef> entries_;
    mutable std::atomic<Step*> steps_{nullptr};
  };

  subscribeChannel(std::string id, std::shared_ptr<const SubscriberHubState> hub);
  ~subscribeChannel();
  subscribeChannel(const subscribeChannel&) = delete;
  subscribeChannel& operator=(const subscribeChannel&) = delete;

  const std::string& Id() const { return id_; }
  size_t Hash() const { return hash_; }

  // ---- Subscribers ----
  // The slot of the current list, for HubReadFrame::Hold.
  const std::atomic<const List*>& ListSlot() const { return view_; }
  // The number of subscribers. Acquired, it also shows the retired mark of every subscriber it no
  // longer counts; the skip check of a dispatch needs no order.
  int Count(std::memory_order order = std::memory_order_acquire) const { return count_.load(order); }
  // Stores cb under sub_id, in place of an earlier callback of that id (whose entry is retired
  // without waiting). Returns the replaced entry (null when the id is new) and the count after.
  std::pair<EntryRef, int> Put(const Variant& sub_id, SubscribeCallback cb);
  // Takes sub_id out of the list: its entry (null when absent), marked retired, and the remaining
  // count. The caller waits for the entry's calls in flight (Retire).
  std::pair<EntryRef, int> Remove(const Variant& sub_id);

  // ---- Busy flag and trace ----
  // Takes the busy flag when it is free and starts a new trace of a walk over list; when the flag
  // is taken, kNone with the time the running walk began in *running_since. The walk gives the
  // flag back with EndGuardedWalk.
  ChannelBusyFlag::Held TryBeginGuardedWalk(Time now, uint64_t goid, const List& list, Time* running_since) {
    const ChannelBusyFlag::Held held = busy_.TryTake(goid);
    if (held == ChannelBusyFlag::Held::kNone) {
      *running_since = lastdisp_t_.Load();
      return held;
    }
    list.MakeSteps();
    lastdisp_t_.Store(now);
    trace_begin_.Store(now);
    trace_goid_.store(goid, std::memory_order_relaxed);
    trace_steps_.store(0, std::memory_order_relaxed);
    trace_list_.store(&list, std::memory_order_release);
    return held;
  }
  void EndGuardedWalk(ChannelBusyFlag::Held held) { busy_.Give(held); }
  bool Walking() const { return busy_.Taken(); }
  // The step-th subscriber reached by the guarded walk over list is its index-th, at the second.
  void TraceStep(const List& list, uint32_t step, uint32_t index, int64_t unix_sec) {
    List::Step* steps = list.steps_.load(std::memory_order_acquire);
    steps[step].index.store(index, std::memory_order_relaxed);
    steps[step].sec.store(unix_sec, std::memory_order_relaxed);
    trace_steps_.store(step + 1, std::memory_order_release);
  }
  void MarkDispatch(Time now) { lastdisp_t_.Store(now); }  // the start of a plain walk
  // After a walk has let its list go: frees the replaced lists that no walk holds any more, unless
  // a writer is busy (it will).
  void AfterWalk() {
    if (reclaim_.load(std::memory_order_relaxed)) TryReclaim();
  }
  Time LastDispT() const { return lastdisp_t_.Load(); }
  std::string LastDispStr() const;  // the trace of the last guarded walk
  std::string StatusBlock() const;  // the seven-line block of the channel reports

  // ---- Counters ----
  std::atomic<int32_t> fail_cnt{0};  // asynchronous deliveries refused by the pool
  // True for the first refusal of the given second: refusals are written to standard error at
  // most once a second per channel, so a flood of refused deliveries cannot flood the log.
  bool TakeFailReport(int64_t second) {
    int64_t last = fail_report_sec_.load(std::memory_order_relaxed);
    return last != second && fail_report_sec_.compare_exchange_strong(last, second, std::memory_order_relaxed);
  }
  const std::shared_ptr<MonitorSpeedNTimeRec> popMonitor;
  const std::shared_ptr<MonitorSpeedNTimeRec> pushMonitor;

 private:
  std::atomic<int64_t> fail_report_sec_{INT64_MIN};
  using ListPtr = std::unique_ptr<const List>;
  struct FrozenStep {
    int64_t sec;
    Variant sub_id;
  };
  // With write_mu_: makes next the current list, then reclaims.
  void PublishLocked(ListPtr next, std::vector<ListPtr>& dead);
  // With write_mu_: the replaced lists that no frame holds go to dead, to be destroyed once
  // write_mu_ is given up; the trace's list is copied into frozen_ first.
  void ReclaimLocked(std::vector<ListPtr>& dead);
  void TryReclaim();
  // fn(second, subscriber id) for each step that the trace over list holds.
  template <class Fn>
  void ForTraceSteps(const List& list, Fn&& fn) const;

  const std::string id_;
  const size_t hash_;
  const std::shared_ptr<const SubscriberHubState> hub_;

  mutable std::mutex write_mu_;  // serialises the writers; guards current_ and retired_
  ListPtr current_;
  std::vector<ListPtr> retired_;  // replaced lists that a frame may still hold
  std::vector<FrozenStep> frozen_;  // the trace's steps once its list has gone (trace_list_ null)
  std::atomic<bool> reclaim_{false};  // retired_ is not empty
  std::atomic<const List*> view_;
  std::atomic<int> count_{0};

  ChannelBusyFlag busy_;
  RelaxedTime lastdisp_t_;
  RelaxedTime trace_begin_;
  std::atomic<uint64_t> trace_goid_{0};
  std::atomic<const List*> trace_list_{nullptr};
  std::atomic<uint32_t> trace_steps_{0};
};

using subscribeChannelRef = std::shared_ptr<subscribeChannel>;

}  // namespace utils
