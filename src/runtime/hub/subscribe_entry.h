// SubscriberEntry: one subscription of a channel (a subscriber id and its callback) and the
// bookkeeping that keeps a callback from running after its subscription has been removed. The
// entries of one subscriber id in one hub share its SubscriberQueue: the group its asynchronous
// deliveries are posted to and their bounds.
//
// A caller enters the entry before calling the callback and leaves it afterwards (CallMark,
// which marks the call in the calling thread's HubReadFrame). Retire marks the entry removed, so that no call enters it any more, and waits until
// the calls that other threads have in flight have left; the calls that the retiring thread
// itself has in flight (it retires from inside a callback, its own or one further down its stack)
// are not waited for, since they can only finish after Retire returns.
//
// An entry that replaces an earlier one of the same subscriber id takes over the calls that the
// earlier one still had in flight: retiring the new entry with wait also waits for those, so the
// owner of the id sees no call of either callback once it has unsubscribed.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <vector>

#include "foundation/variant/variant.h"
#include "foundation/variant/variant_hash.h"
#include "runtime/core/monitor_speed_rec.h"
#include "runtime/hub/subscribe_caps.h"
#include "runtime/hub/subscribe_hook.h"
#include "runtime/hub/subscribe_readers.h"
#include "runtime/pool/multi_group_task.h"

namespace utils {

class SubscriberQueue;

// What the calls of a hub's callbacks ask first and count into, shared by the hub with its
// entries, so that a queued delivery needs neither the hub nor its channel.
struct SubscriberHubState : std::enable_shared_from_this<SubscriberHubState> {
  HookSlot<SubscribeCallback> filter;
  const std::shared_ptr<MonitorSpeedNTimeRec> exec = NewMonitorSpeedNTimeRec();
  std::atomic<bool> gone{false};  // the hub has been destroyed, or stopped on a shared pool
  // A hub on a pool that other owners share: its subscribers' groups are keyed [pool_tag, id],
  // so that two hubs' subscribers of one id do not wait for each other, and their waiting
  // deliveries are bounded by queue_limit here (the pool's own bound serves all its owners).
  // pool_tag is none for a hub with a pool of its own.
  Variant pool_tag;
  std::atomic<int32_t> queue_limit{0};
  // The pool the subscribers' groups are in, set by the hub before it is shared: the group of a
  // subscriber whose queue has gone is released there (MultiGroupTask::ReleaseGroup), so that
  // a hub on a shared pool leaves no idle group per subscriber until the pool's idle sweep.
  std::weak_ptr<MultiGroupTask> pool;

  Variant GroupKey(const Variant& id) const { return pool_tag.IsNone() ? id : Variant(VariantList{pool_tag, id}); }

  // The queue of subscriber id in this hub: the one its other entries hold, or a new one.
  std::shared_ptr<SubscriberQueue> QueueOf(const Variant& id) const;

 private:
  friend class SubscriberQueue;
  void Forget(const Variant& id) const;  // a queue has gone: its slot goes unless a new one took it

  mutable std::mutex queues_mu_;  // guards queues_
  mutable std::unordered_map<Variant, std::weak_ptr<SubscriberQueue>> queues_;
};

// What the entries of one subscriber id in one hub share, however many channels it subscribes:
// its id, its group in the hub's pool, and the count and bytes of the asynchronous deliveries
// that wait for it. Made with the id's first entry in the hub, gone with its last entry and its
// last waiting delivery, so a subscription costs its entry and its place in the channel's list
// (about 130 bytes with the allocator's share), not a queue of its own; its group in the pool is
// released as it goes.
class SubscriberQueue {
 public:
  SubscriberQueue(Variant id, std::shared_ptr<const SubscriberHubState> hub)
      : id_(std::move(id)), group_(hub->GroupKey(id_)), hub_(std::move(hub)) {}
  ~SubscriberQueue();
  SubscriberQueue(const SubscriberQueue&) = delete;
  SubscriberQueue& operator=(const SubscriberQueue&) = delete;

  const Variant& Id() const { return id_; }
  MultiGroupTask::GroupHandle& Group() const { return group_; }
  const SubscriberHubState& Hub() const { return *hub_; }

  // The bytes of the asynchronous deliveries of text and byte data that wait for this
  // subscriber: at most kMaxQueuedBytes, besides one delivery of any size that finds nothing
  // waiting. So a subscriber that stops taking its deliveries holds a bounded amount of memory,
  // however large the messages sent to it and however many channels it subscribes; the count
  // bound of its group alone would let 4096 reads of 64 KiB wait. Each delivery counts
  // kDeliveryCost besides its data: its task record, its channel id and the sender it keeps
  // alive (a TCP receiver that has gone keeps its connection's objects, about 2 KiB, until its
  // last message has run), so that a flood of small messages is bounded by the memory it holds,
  // not only by its bytes. TakeQueuedBytes is false, taking nothing, when n does not fit.
  static constexpr int64_t kMaxQueuedBytes = 4 * 1024 * 1024;
  static constexpr int64_t kDeliveryCost = 2048;
  bool TakeQueuedBytes(int64_t n);
  void ReturnQueuedBytes(int64_t n) { queued_bytes_.fetch_sub(n, std::memory_order_relaxed); }
  // The count of deliveries waiting, kept for a hub on a shared pool (SubscriberHubState): false,
  // taking nothing, when limit are waiting already.
  bool TakeQueuedSlot(int32_t limit);
  void ReturnQueuedSlot() { queued_n_.fetch_sub(1, std::memory_order_relaxed); }

 private:
  const Variant id_;
  mutable MultiGroupTask::GroupHandle group_;
  const std::shared_ptr<const SubscriberHubState> hub_;
  std::atomic<int64_t> queued_bytes_{0};
  std::atomic<int32_t> queued_n_{0};
};

class SubscriberEntry {
 public:
  // pop: the channel's count of asynchronous deliveries taken by a worker.
  SubscriberEntry(std::shared_ptr<SubscriberQueue> queue, SubscribeCallback cb, std::shared_ptr<MonitorSpeedNTimeRec> pop)
      : queue_(std::move(queue)), cb_(std::move(cb)), pop_(std::move(pop)) {}
  SubscriberEntry(const SubscriberEntry&) = delete;
  SubscriberEntry& operator=(const SubscriberEntry&) = delete;

  const Variant& Id() const { return queue_->Id(); }
  // The subscriber's queue in the hub, which asynchronous deliveries are posted to and counted in.
  SubscriberQueue& Queue() const { return *queue_; }
  const SubscribeCallback& Callback() const { return cb_; }
  const SubscriberHubState& Hub() const { return queue_->Hub(); }
  MonitorSpeedNTimeRec& Pop() const { return *pop_; }

  // Marks the calls that one frame makes, one at a time, in the frame (a plain store each, no
  // shared counter): Enter makes an entry the one being called, in place of the one before,
  // whose call has returned; the mark goes when the CallMark does.
  class CallMark {
   public:
    explicit CallMark(HubReadFrame& frame) : f_(frame.frame()) {}
    ~CallMark() { Mark(nullptr); }
    CallMark(const CallMark&) = delete;
    CallMark& operator=(const CallMark&) = delete;

    // False, with no entry marked, when e has been retired: no call may be made then.
    bool Enter(SubscriberEntry& e) {
      Mark(&e);
      if (!e.retired_.load(hub_readers::kCheck)) return true;
      Mark(nullptr);
      return false;
    }

   private:
    void Mark(SubscriberEntry* e) {
      if (e == nullptr && marked_ == nullptr) return;
      f_.entry.store(e, hub_readers::kPublish);
      hub_readers::LightFence();
      if (marked_ != nullptr && marked_->waiters_.load(hub_readers::kCheck) != 0) marked_->WakeWaiters();
      marked_ = e;
    }

    hub_readers::Frame& f_;
    SubscriberEntry* marked_ = nullptr;
  };

  // No call enters from now on; returns when no other thread has a call in flight, in this entry
  // or in the replaced entries it took over. wait false only marks the entry (a replaced
  // callback whose owner is still there).
  void Retire(bool wait);
  // Before this entry is published in place of replaced (already retired): keeps replaced and
  // the entries it took over while they still have calls in flight.
  void TakeOver(const std::shared_ptr<SubscriberEntry>& replaced);
  bool Retired() const { return retired_.load(std::memory_order_relaxed); }

 private:
  void WakeWaiters();
  bool Busy() const;  // a call in flight in some thread; after HeavyFence

  const std::shared_ptr<SubscriberQueue> queue_;
  const SubscribeCallback cb_;
  const std::shared_ptr<MonitorSpeedNTimeRec> pop_;
  std::atomic<bool> retired_{false};
  std::atomic<int> waiters_{0};  // threads waiting in Retire (on a lock and condition shared by many entries)
  // The replaced entries still busy when this one took over; set before publication, then only read.
  std::unique_ptr<std::vector<std::shared_ptr<SubscriberEntry>>> replaced_;
};

}  // namespace utils
