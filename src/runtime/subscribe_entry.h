// SubscriberEntry: one subscription of a channel (a subscriber id and its callback) and the
// bookkeeping that keeps a callback from running after its subscription has been removed.
//
// A caller enters the entry before calling the callback and leaves it afterwards (the InFlight
// guard, which marks the call in the calling thread's HubReadFrame: two plain stores, no shared
// counter). Retire marks the entry removed, so that no call enters it any more, and waits until
// the calls that other threads have in flight have left; the calls that the retiring thread
// itself has in flight (it retires from inside a callback, its own or one further down its stack)
// are not waited for, since they can only finish after Retire returns.
//
// An entry that replaces an earlier one of the same subscriber id takes over the calls that the
// earlier one still had in flight: retiring the new entry with wait also waits for those, so the
// owner of the id sees no call of either callback once it has unsubscribed.
#pragma once

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <vector>

#include "foundation/variant.h"
#include "runtime/monitor_speed_rec.h"
#include "runtime/subscribe_caps.h"
#include "runtime/subscribe_hook.h"
#include "runtime/subscribe_readers.h"

namespace utils {

// What the calls of a hub's callbacks ask first and count into, shared by the hub with its
// entries, so that a queued delivery needs neither the hub nor its channel.
struct SubscriberHubState {
  HookSlot<SubscribeCallback> filter;
  const std::shared_ptr<MonitorSpeedNTimeRec> exec = NewMonitorSpeedNTimeRec();
  std::atomic<bool> gone{false};  // the hub has been destroyed
};

class SubscriberEntry {
 public:
  // pop: the channel's count of asynchronous deliveries taken by a worker.
  SubscriberEntry(Variant id, SubscribeCallback cb, std::shared_ptr<const SubscriberHubState> hub,
                  std::shared_ptr<MonitorSpeedNTimeRec> pop)
      : id_(std::move(id)), cb_(std::move(cb)), hub_(std::move(hub)), pop_(std::move(pop)) {}
  SubscriberEntry(const SubscriberEntry&) = delete;
  SubscriberEntry& operator=(const SubscriberEntry&) = delete;

  const Variant& Id() const { return id_; }
  const SubscribeCallback& Callback() const { return cb_; }
  const SubscriberHubState& Hub() const { return *hub_; }
  MonitorSpeedNTimeRec& Pop() const { return *pop_; }

  // Marks a call in flight in the frame for its lifetime; false (and no call may be made) when
  // the entry has been retired.
  class InFlight {
   public:
    InFlight(HubReadFrame& frame, SubscriberEntry& e) : f_(frame.frame()), e_(e) {
      f_.entry.store(&e, hub_readers::kPublish);
      hub_readers::LightFence();
      entered_ = !e.retired_.load(hub_readers::kCheck);
      if (!entered_) Leave();
    }
    ~InFlight() {
      if (entered_) Leave();
    }
    InFlight(const InFlight&) = delete;
    InFlight& operator=(const InFlight&) = delete;
    explicit operator bool() const { return entered_; }

   private:
    void Leave() {
      f_.entry.store(nullptr, hub_readers::kPublish);
      hub_readers::LightFence();
      if (e_.waiters_.load(hub_readers::kCheck) != 0) e_.WakeWaiters();
    }

    hub_readers::Frame& f_;
    SubscriberEntry& e_;
    bool entered_ = false;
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

  const Variant id_;
  const SubscribeCallback cb_;
  const std::shared_ptr<const SubscriberHubState> hub_;
  const std::shared_ptr<MonitorSpeedNTimeRec> pop_;
  std::atomic<bool> retired_{false};
  std::atomic<int> waiters_{0};  // threads waiting in Retire
  std::vector<std::shared_ptr<SubscriberEntry>> replaced_;  // set before publication, then only read
  std::mutex mu_;  // pairs with cv_ for the wait of Retire
  std::condition_variable cv_;
};

}  // namespace utils
