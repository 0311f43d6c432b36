// SubscriberEntry: one subscription of a channel (a subscriber id and its callback) and the
// bookkeeping that keeps a callback from running after its subscription has been removed.
//
// A caller enters the entry before calling the callback and leaves it afterwards (the InFlight
// guard). Retire marks the entry removed, so that no call enters it any more, and waits until the
// calls that other threads have in flight have left; the calls that the retiring thread itself has
// in flight (it retires from inside a callback, its own or one further down its stack) are not
// waited for, since they can only finish after Retire returns.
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
#include "runtime/subscribe_caps.h"

namespace utils {

class SubscriberEntry {
 public:
  SubscriberEntry(Variant id, SubscribeCallback cb) : id_(std::move(id)), cb_(std::move(cb)) {}
  SubscriberEntry(const SubscriberEntry&) = delete;
  SubscriberEntry& operator=(const SubscriberEntry&) = delete;

  const Variant& Id() const { return id_; }
  const SubscribeCallback& Callback() const { return cb_; }

  // Marks a call in flight for its lifetime; false (and no call may be made) when the entry has
  // been retired.
  class InFlight {
   public:
    explicit InFlight(SubscriberEntry& e);
    ~InFlight();
    InFlight(const InFlight&) = delete;
    InFlight& operator=(const InFlight&) = delete;
    explicit operator bool() const { return entered_; }

   private:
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
  bool Retired() const { return retired_.load(); }

 private:
  const Variant id_;
  const SubscribeCallback cb_;
  std::atomic<bool> retired_{false};
  std::atomic<int> inflight_{0};
  std::vector<std::shared_ptr<SubscriberEntry>> replaced_;  // set before publication, then only read
  std::mutex mu_;  // pairs with cv_ for the wait of Retire
  std::condition_variable cv_;
};

}  // namespace utils
