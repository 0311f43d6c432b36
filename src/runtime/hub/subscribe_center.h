// SubscribeCenter: the topic hub. Subscribers register a callback under a channel id (an exact
// topic text, case included; "*" is an ordinary channel of that name) and a subscriber id (any
// value, compared by kind and value). DispatchData calls the subscribers of the all-channels
// channel first (SubscribeAllChannel), then those of the topic's channel, each channel in the
// order of subscription.
//
// Two forms:
//  - synchronous (NewSubscribeCenter): callbacks run in the dispatching thread. In the guarded
//    mode (DispMode 0) a channel admits one walk at a time; a dispatch that finds its channel
//    busy (another thread walking it, or a callback dispatching again on the channel calling it)
//    delivers nothing there, counts -1 for that channel, and is never queued or waited for; a
//    walk running for more than ten seconds is reported on standard error by each refused
//    dispatch. DispMode 1 walks without the guard.
//  - asynchronous (NewSubscribeCenterASync): each delivery is posted to the hub's own worker pool
//    (or, NewSubscribeCenterShared, the process-wide one) under the subscriber id, so one
//    subscriber sees its messages one at a time in dispatch order and different subscribers run
//    in parallel. A delivery that the pool refuses (the subscriber's queue holds its limit, or
//    its text and byte deliveries waiting hold SubscriberQueue::kMaxQueuedBytes, both counted
//    over all the channels it subscribes, the pool is stopped) is lost, counted in the channel's
//    fail_cnt and reported to OnPushFail, else on standard error (at most one line a second per
//    channel: the count keeps the rest).
// DispatchData returns the sum of the two walks: subscriber calls that returned true
// (synchronous) or deliveries queued (asynchronous), with -1 for a busy channel. A channel that
// has no subscribers when the walk starts is not walked (0, its flag and trace untouched).
//
// Subscription contract:
//  - Subscribing and unsubscribing are safe from any thread, also from inside a callback; a walk
//    that is running keeps the subscriber list it started with.
//  - After UnsubscribeChannel (or UnSubscribeAllChannel) returns, the removed callback is never
//    called again: a walk that has not reached it yet skips it, a queued asynchronous delivery to
//    it is dropped, and the call waits for the calls of that callback that other threads have in
//    flight. Calls in flight on the unsubscribing thread itself (unsubscribing from inside the
//    callback) are not waited for. So the owner of a callback may unsubscribe and then go; it must
//    not hold a lock that its callback takes while it unsubscribes, and two callbacks must not
//    unsubscribe each other from two threads at once.
//  - Subscribing again under the same id replaces the callback at once and does not wait; the
//    replaced callback is never called again either, and a later unsubscribe of the id also
//    waits for its calls still in flight.
//  - Hooks and the filter may be set at any time; they are called with no lock of the hub held.
//
// Cost: a dispatch takes no lock and allocates nothing (synchronous) or one task record per
// subscriber (asynchronous). It finds the channel in a lock-free table (the id hashed and
// compared inline), holds each channel's subscriber list with one atomic load published in the
// thread's HubReadFrame, marks each call there with plain stores, and counts with one atomic add
// per counter and walk; the guarded mode adds its busy flag (plain stores while one thread
// dispatches on the channel, an exchange once others have) and a raw trace step per subscriber.
// Subscribing and unsubscribing are the slow side: they copy the list and look at every thread's
// frames.
//
// A hub lives as long as its owners hold it; a channel lives while it has subscribers (the
// unsubscribe that takes its last one drops it; subscribe_channel_table.h). Destroying the hub
// stops its pool without waiting for it (it may happen on one of the pool's workers, or under a
// lock a callback needs); deliveries still queued then run no callback.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "foundation/core/object.h"
#include "foundation/variant/clock.h"
#include "foundation/variant/date_time.h"
#include "foundation/variant/variant.h"
#include "runtime/core/monitor_speed_rec.h"
#include "runtime/hub/subscribe_caps.h"
#include "runtime/hub/subscribe_channel.h"
#include "runtime/hub/subscribe_channel_table.h"
#include "runtime/hub/subscribe_hook.h"
#include "runtime/hub/subscribe_readers.h"
#include "runtime/pool/multi_group_task.h"

namespace utils {

// Told after a subscription (count: the channel's subscribers) or a removal that found the
// subscriber (count: those left). The all-channels channel is named "*".
using SubChannelFunc = std::function<void(const std::string& channel_id, int count)>;
// Told when an asynchronous delivery could not be queued.
using PushFailFunc = std::function<void(const Variant& sender, const std::string& channel_id,
                                        const Variant& subscriber_id, const Variant& data, const Variant& tag)>;

class SubscribeCenter : public Object, public ISubscribe, public IUnSubscribe {
  struct Passkey {};
  // Declared first: the public filter slot and counter below live in it.
  const std::shared_ptr<SubscriberHubState> state_;

 public:
  static constexpr uint8_t kDispGuarded = 0;
  static constexpr uint8_t kDispPlain = 1;

  // shared_pool: the pool the hub posts to, kept by its owner; none: a pool of the hub's own.
  SubscribeCenter(Passkey, MultiGroupTaskRef shared_pool);
  ~SubscribeCenter() override;
  SubscribeCenter(const SubscribeCenter&) = delete;
  SubscribeCenter& operator=(const SubscribeCenter&) = delete;

  static std::shared_ptr<SubscribeCenter> Make(MultiGroupTaskRef shared_pool = nullptr) {
    return std::make_shared<SubscribeCenter>(Passkey{}, std::move(shared_pool));
  }

  std::string Id;    // the owner's name for the hub; set before sharing it
  std::string Desc;  // the owner's description; set before sharing it

  // ---- Hooks (any time; empty by default) ----
  HookSlot<SubscribeCallback>& OnFilter;  // asked before each subscriber call; false skips it
  HookSlot<SubChannelFunc> OnSubChannel;
  HookSlot<SubChannelFunc> OnUnSubChannel;
  HookSlot<PushFailFunc> OnPushFail;

  // ---- Counters ----
  const std::shared_ptr<MonitorSpeedNTimeRec> Monitor_Exec;  // subscriber calls made (before the filter)
  const std::shared_ptr<MonitorSpeedNTimeRec> Monitor_Push;  // DispatchData calls

  // ---- Settings (each returns the hub; meant for set-up time, safe at any time) ----
  // true: deliveries go to the pool, which is started; false: callbacks run in the dispatching
  // thread, and the pool is stopped and its workers joined.
  SubscribeCenter& ConfigASyncDispatch(bool on);
  SubscribeCenter& ConfigDispMode(uint8_t mode);  // kDispGuarded (0) or kDispPlain (1)
  SubscribeCenter& ConfigASyncTaskMaxWorkNum(int32_t n);
  SubscribeCenter& ConfigASyncTaskDefaultMaxQueue(int32_t n);  // per subscriber, for queues made later
  int32_t GetASyncTaskDefaultMaxQueue() const;
  SubscribeCenter& ConfigClock(std::shared_ptr<const Clock> clock);  // for tests; before sharing
  bool IsASync() const { return asynExec_.load(std::memory_order_relaxed); }
  uint8_t DispMode() const { return DispMode_.load(std::memory_order_relaxed); }
  const MultiGroupTaskRef& Task() const { return task_; }
  // Stops the pool and waits for its workers: asynchronous deliveries are refused from now on.
  // On a shared pool only the hub's own deliveries stop: refused from now on, those queued call
  // nothing; a callback already running finishes on its worker.
  void Stop();

  // ---- Subscribing ----
  void SubscribeChannel(const std::string& channel_id, const Variant& subscriber_id, SubscribeCallback cb) override;
  void SubscribeAllChannel(const Variant& subscriber_id, SubscribeCallback cb);
  bool UnsubscribeChannel(const std::string& channel_id, const Variant& subscriber_id) override;
  bool UnSubscribeAllChannel(const Variant& subscriber_id);
  // The subscriber has gone for good (its connection closed): its group in the pool goes as soon
  // as its last delivery has run, with the key that holds the subscriber, rather than at the
  // pool's idle sweep; and the memory it held is asked back (TrimMemorySoon).
  void ReleaseSubscriber(const Variant& subscriber_id);
  int ChannelSubscribeCount(const std::string& channel_id) const;  // 0 for an unknown channel
  bool HasChannel(const std::string& channel_id) const;  // a channel that has subscribers
  // Whether a dispatch on channel_id now would reach anyone (its channel or the all-channels
  // one has subscribers); without a lock.
  bool HasSubscribers(const std::string& channel_id) const;

  // ---- Dispatching (any thread) ----
  int DispatchData(const std::string& channel_id, const Variant& sender, const Variant& data, const Variant& tag);
  int DispatchSimple(const std::string& channel_id, const Variant& data) { return DispatchData(channel_id, {}, data, {}); }

  // ---- Reports ----
  std::string StatusString() const;
  std::string StatusSimple() const;  // "push:%d, pop:%d, pushfail:%d, task:%d, worker:%d" of the pool
  std::string ChannelStatusString(const std::string& channel_id) const;  // "" for an unknown channel
  // The blocks of the first count channels, those with subscribers and most failures first;
  // count <= 0 gives the first one.
  std::string ChannelDetails(int count) const;
  int ChannelCount() const;  // the all-channels channel not included
  std::vector<std::string> GetChannelIDList() const;
  std::vector<std::string> GetChannelIDListEx(Duration within) const;  // dispatched less than within ago
  std::vector<subscribeChannelRef> ListChannelEx(
      const std::function<bool(const std::string& id, const subscribeChannelRef& ch)>& filter,
      const std::function<bool(const subscribeChannelRef& a, const subscribeChannelRef& b)>& less) const;
  std::string TaskGroupStatusString(const Variant& subscriber_id) const;
  std::string String() const;  // "SubscribeCenter-%p"

 private:
  struct Delivery;
  struct Walk;
  class WalkCount;

  void Subscribe(subscribeChannel& ch, const std::string& hook_id, const Variant& subscriber_id, SubscribeCallback cb);
  bool Unsubscribe(subscribeChannel& ch, const std::string& hook_id, const Variant& subscriber_id);
  int WalkChannel(subscribeChannel& ch, const Variant& sender, const std::string& channel_id, const Variant& data,
                  const Variant& tag);
  int WalkGuarded(Walk& walk);
  int WalkPlain(Walk& walk);
  // Calls (or posts to) each subscriber of the walk's list that is still subscribed, telling
  // reached its index first; stops after a call that set the stop flag.
  template <class Reached>
  int WalkList(Walk& walk, Reached&& reached);
  bool PostDelivery(subscribeChannel& ch, const subscribeChannel::EntryRef& entry, const Variant& sender,
                    const std::string& channel_id, const Variant& data, const Variant& tag);
  static void onMultiTaskCb(MultiGroupTaskRec& rec);
  // The time of a walk and the second of one of its steps, from the hub's clock; the system
  // clock is read coarsely (to the kernel's tick), finer than any report shows.
  Time WalkNow() const;
  int64_t StepSecond() const;

  std::atomic<bool> asynExec_{false};
  std::atomic<uint8_t> DispMode_{kDispGuarded};
  const bool owns_pool_;
  const MultiGroupTaskRef task_;
  subscribeChannelTable listMap_;
  const subscribeChannelRef allTopic_;
  std::shared_ptr<const Clock> clock_;
  bool system_clock_ = true;  // clock_ is the system clock
};

using SubscribeCenterRef = std::shared_ptr<SubscribeCenter>;

// A synchronous hub in the guarded mode, with its own pool (not started).
SubscribeCenterRef NewSubscribeCenter();
// A hub that posts every delivery to its own started pool (4096 waiting deliveries per
// subscriber, 5 to 1024 workers), DispMode 1.
SubscribeCenterRef NewSubscribeCenterASync();
// The same on the process-wide pool (DefaultWorkers): the hub starts no thread of its own. Its
// settings of workers leave the pool alone; its queue bound (the pool's, 8192, at first) counts
// each subscriber's waiting deliveries; Stop refuses its deliveries and leaves the pool running.
SubscribeCenterRef NewSubscribeCenterShared();

// Makes the process-wide synchronous hub once; true when it exists. Callers racing the maker
// wait a little for it.
bool CheckDefaultSubscribeCenter();
// The process-wide hub; null until CheckDefaultSubscribeCenter has made it.
SubscribeCenterRef DefaultSubscribeCenter();

}  // namespace utils
