#include "runtime/hub/subscribe_center.h"

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <tuple>

#include "foundation/text/date_helpers.h"
#include "foundation/text/hex.h"
#include "foundation/text/strings.h"
#include "foundation/threads/thread.h"
#include "foundation/variant/sprintf.h"
#include "platform/os/malloc_arenas.h"
#include "runtime/core/runtime_clock.h"

namespace utils {
namespace {

constexpr Duration kBlockedWalkReport = 10 * Second;

// Gives a channel's busy flag back however its walk ends, also when a callback throws.
class GuardedWalk {
 public:
  GuardedWalk(subscribeChannel& ch, ChannelBusyFlag::Held held) : ch_(ch), held_(held) {}
  ~GuardedWalk() { ch_.EndGuardedWalk(held_); }
  GuardedWalk(const GuardedWalk&) = delete;
  GuardedWalk& operator=(const GuardedWalk&) = delete;

 private:
  subscribeChannel& ch_;
  const ChannelBusyFlag::Held held_;
};

// What a queued delivery of data counts against its subscriber's byte bound: the size of a
// text or of bytes; nothing for other values.
// What a waiting delivery of text or byte data counts against its subscriber's bound (0 for other
// values, which only the group's count bounds).
int64_t QueuedBytesOf(const Variant& data) {
  if (const Bytes* b = data.Get<Bytes>()) return static_cast<int64_t>(b->size()) + SubscriberQueue::kDeliveryCost;
  if (const std::string* t = data.Get<std::string>()) {
    return static_cast<int64_t>(t->size()) + SubscriberQueue::kDeliveryCost;
  }
  return 0;
}

std::string PushFailData(const Variant& data) {
  if (const Bytes* b = data.Get<Bytes>()) return BufToHexStr(*b, 128, "");
  return data.String();
}

// The filter, then the callback when the filter lets it through.
bool Invoke(const SubscribeCallback* filter, const SubscriberEntry& entry, const Variant& sender,
            const std::string& channel_id, const Variant& data, const Variant& tag, bool* stop) {
  if (filter && !(*filter)(sender, channel_id, entry.Id(), data, tag, stop)) return false;
  return entry.Callback()(sender, channel_id, entry.Id(), data, tag, stop);
}

}  // namespace

// Adds what one walk counted (calls made, deliveries queued) to a counter once, however the walk
// ends.
class SubscribeCenter::WalkCount {
 public:
  explicit WalkCount(MonitorSpeedNTimeRec& rec) : rec_(rec) {}
  ~WalkCount() {
    if (n_ != 0) rec_.Delta(n_);
  }
  WalkCount(const WalkCount&) = delete;
  WalkCount& operator=(const WalkCount&) = delete;
  void Add() { ++n_; }

 private:
  MonitorSpeedNTimeRec& rec_;
  int64_t n_ = 0;
};

// One queued asynchronous delivery: the task record and what the worker hands the callback. The
// entry carries everything else the worker needs (the hub's filter and counters, the channel's
// count), so the record holds one reference and no lookup is made on either side. Its bytes
// (taken from the entry's bound by the poster) go back to the entry when the delivery has run or
// was dropped unrun.
struct SubscribeCenter::Delivery : MultiGroupTaskRec {
  Delivery(subscribeChannel::EntryRef e, const Variant& s, const std::string& c, const Variant& d, const Variant& t,
           int64_t b, bool slot)
      : MultiGroupTaskRec(std::monostate{}, &SubscribeCenter::onMultiTaskCb),
        entry(std::move(e)),
        sender(s),
        channel_id(c),
        data(d),
        tag(t),
        bytes(b),
        slot(slot) {}
  ~Delivery() {
    if (bytes > 0) entry->Queue().ReturnQueuedBytes(bytes);
    if (slot) entry->Queue().ReturnQueuedSlot();
  }
  Delivery(const Delivery&) = delete;
  Delivery& operator=(const Delivery&) = delete;

  const subscribeChannel::EntryRef entry;
  const Variant sender;
  const std::string channel_id;
  const Variant data;
  const Variant tag;
  const int64_t bytes;
  bool slot;  // counted in the entry's waiting deliveries (a hub on a shared pool) until it runs
};

// One walk of one channel: the list it walks (held in frame), the filter it asks (none when
// asynchronous: the worker asks it) and the message.
struct SubscribeCenter::Walk {
  subscribeChannel& ch;
  const subscribeChannel::List& list;
  HubReadFrame& frame;
  WalkCount& calls;
  const SubscribeCallback* filter;
  bool async;
  const Variant& sender;
  const std::string& channel_id;
  const Variant& data;
  const Variant& tag;
};

namespace {

std::shared_ptr<SubscriberHubState> NewHubState(bool shared_pool) {
  static std::atomic<int64_t> hub_serials{0};
  auto state = std::make_shared<SubscriberHubState>();
  if (shared_pool) state->pool_tag = Variant(Sprintf("hub-%d", hub_serials.fetch_add(1) + 1));
  return state;
}

}  // namespace

SubscribeCenter::SubscribeCenter(Passkey, MultiGroupTaskRef shared_pool)
    : state_(NewHubState(shared_pool != nullptr)),
      OnFilter(state_->filter),
      Monitor_Exec(state_->exec),
      Monitor_Push(NewMonitorSpeedNTimeRec()),
      owns_pool_(shared_pool == nullptr),
      task_(shared_pool ? std::move(shared_pool) : NewMultiGroupTask()),
      listMap_(state_),
      allTopic_(std::make_shared<subscribeChannel>("allTopic", state_)),
      clock_(SystemClockRef()) {
  state_->pool = task_;
  if (!owns_pool_) state_->queue_limit.store(task_->GetChannelMaxQueueSize(), std::memory_order_relaxed);
}

// Only stops the pool, without waiting: the hub may be destroyed on one of its pool's workers or
// by a thread holding a lock that a running callback waits for. Workers still running finish
// their delivery and leave; deliveries still queued find the hub gone and call nothing. A shared
// pool goes on serving its other owners.
SubscribeCenter::~SubscribeCenter() {
  state_->gone.store(true, std::memory_order_release);
  if (owns_pool_) task_->Terminate();
}

// ---- Settings ----

SubscribeCenter& SubscribeCenter::ConfigASyncDispatch(bool on) {
  asynExec_.store(on);
  if (!owns_pool_) return *this;  // a shared pool is its owner's to start and stop
  if (on) {
    task_->Start();
  } else {
    task_->Stop();
  }
  return *this;
}

SubscribeCenter& SubscribeCenter::ConfigDispMode(uint8_t mode) {
  DispMode_.store(mode);
  return *this;
}

SubscribeCenter& SubscribeCenter::ConfigASyncTaskMaxWorkNum(int32_t n) {
  if (owns_pool_) task_->ConfigMaxWork(n);
  return *this;
}

SubscribeCenter& SubscribeCenter::ConfigASyncTaskDefaultMaxQueue(int32_t n) {
  if (owns_pool_) task_->ConfigChannelMaxQueueSize(n);
  else state_->queue_limit.store(n, std::memory_order_relaxed);
  return *this;
}

int32_t SubscribeCenter::GetASyncTaskDefaultMaxQueue() const {
  return owns_pool_ ? task_->GetChannelMaxQueueSize() : state_->queue_limit.load(std::memory_order_relaxed);
}

std::string SubscribeCenter::TaskGroupStatusString(const Variant& subscriber_id) const {
  return task_->GroupStatus(state_->GroupKey(subscriber_id));
}

SubscribeCenter& SubscribeCenter::ConfigClock(std::shared_ptr<const Clock> clock) {
  clock_ = clock ? std::move(clock) : SystemClockRef();
  system_clock_ = clock_.get() == &SystemClock();
  return *this;
}

void SubscribeCenter::ReleaseSubscriber(const Variant& subscriber_id) {
  task_->ReleaseGroup(state_->GroupKey(subscriber_id));
  platform::os::TrimMemorySoon();
}

void SubscribeCenter::Stop() {
  if (owns_pool_) {
    task_->Stop();
    return;
  }
  // The shared pool serves on: this hub's deliveries are refused from now on, and those still
  // queued call nothing.
  state_->gone.store(true, std::memory_order_release);
}

Time SubscribeCenter::WalkNow() const {
  if (!system_clock_) return clock_->Now();
  timespec ts{};
  clock_gettime(CLOCK_REALTIME_COARSE, &ts);
  return Time::FromUnix(ts.tv_sec, ts.tv_nsec, Zone::Local());
}

int64_t SubscribeCenter::StepSecond() const {
  return system_clock_ ? static_cast<int64_t>(std::time(nullptr)) : clock_->Now().Unix();
}

// ---- Subscribing ----

void SubscribeCenter::Subscribe(subscribeChannel& ch, const std::string& hook_id, const Variant& subscriber_id,
                                SubscribeCallback cb) {
  const int count = ch.Put(subscriber_id, std::move(cb)).second;
  if (auto hook = OnSubChannel.Get()) (*hook)(hook_id, count);
}

bool SubscribeCenter::Unsubscribe(subscribeChannel& ch, const std::string& hook_id, const Variant& subscriber_id) {
  auto [entry, count] = ch.Remove(subscriber_id);
  if (!entry) return false;
  entry->Retire(true);
  if (auto hook = OnUnSubChannel.Get()) (*hook)(hook_id, count);
  return true;
}

void SubscribeCenter::SubscribeChannel(const std::string& channel_id, const Variant& subscriber_id,
                                       SubscribeCallback cb) {
  subscribeChannel::EntryRef replaced;  // goes after the table's lock
  int count = 0;
  listMap_.Update(channel_id, true, [&](subscribeChannel* ch) {
    std::tie(replaced, count) = ch->Put(subscriber_id, std::move(cb));
  });
  if (auto hook = OnSubChannel.Get()) (*hook)(channel_id, count);
}

void SubscribeCenter::SubscribeAllChannel(const Variant& subscriber_id, SubscribeCallback cb) {
  Subscribe(*allTopic_, "*", subscriber_id, std::move(cb));
}

bool SubscribeCenter::UnsubscribeChannel(const std::string& channel_id, const Variant& subscriber_id) {
  subscribeChannel::EntryRef entry;
  int count = 0;
  listMap_.Update(channel_id, false, [&](subscribeChannel* ch) {
    if (ch != nullptr) std::tie(entry, count) = ch->Remove(subscriber_id);
  });
  if (!entry) return false;
  entry->Retire(true);  // outside the table's lock: it waits for the callback's calls in flight
  if (auto hook = OnUnSubChannel.Get()) (*hook)(channel_id, count);
  return true;
}

bool SubscribeCenter::UnSubscribeAllChannel(const Variant& subscriber_id) {
  return Unsubscribe(*allTopic_, "*", subscriber_id);
}

int SubscribeCenter::ChannelSubscribeCount(const std::string& channel_id) const {
  const subscribeChannelRef ch = listMap_.Find(channel_id);
  return ch ? ch->Count() : 0;
}

bool SubscribeCenter::HasChannel(const std::string& channel_id) const { return listMap_.Find(channel_id) != nullptr; }

bool SubscribeCenter::HasSubscribers(const std::string& channel_id) const {
  if (allTopic_->Count(std::memory_order_relaxed) > 0) return true;
  HubReadFrame lookup;
  const subscribeChannel* ch = listMap_.FindHeld(channel_id, lookup);
  return ch != nullptr && ch->Count(std::memory_order_relaxed) > 0;
}

// ---- Dispatching ----

int SubscribeCenter::DispatchData(const std::string& channel_id, const Variant& sender, const Variant& data,
                                  const Variant& tag) {
  Monitor_Push->Delta(1);
  // A channel without subscribers has nothing to deliver: its walk, busy flag and trace are
  // skipped, which keeps a dispatch to a topic without all-channel subscribers cheap.
  constexpr auto kSkipCheck = std::memory_order_relaxed;
  int n = allTopic_->Count(kSkipCheck) > 0 ? WalkChannel(*allTopic_, sender, channel_id, data, tag) : 0;
  HubReadFrame lookup;  // holds the channel for the walk: it may lose its last subscriber meanwhile
  if (subscribeChannel* ch = listMap_.FindHeld(channel_id, lookup); ch != nullptr && ch->Count(kSkipCheck) > 0) {
    n += WalkChannel(*ch, sender, channel_id, data, tag);
  }
  return n;
}

int SubscribeCenter::WalkChannel(subscribeChannel& ch, const Variant& sender, const std::string& channel_id,
                                 const Variant& data, const Variant& tag) {
  int n = 0;
  {
    HubReadFrame frame;
    // Held for the whole walk: a callback may publish a new list meanwhile.
    const subscribeChannel::List& list = *frame.Hold(ch.ListSlot());
    if (list.empty()) return 0;
    const bool async = IsASync();
    const auto filter = async ? nullptr : OnFilter.Get();
    WalkCount calls(*Monitor_Exec);
    Walk walk{ch, list, frame, calls, filter.get(), async, sender, channel_id, data, tag};
    n = DispMode() == kDispPlain ? WalkPlain(walk) : WalkGuarded(walk);
  }
  ch.AfterWalk();
  return n;
}

int SubscribeCenter::WalkPlain(Walk& walk) {
  walk.ch.MarkDispatch(WalkNow());
  return WalkList(walk, [](uint32_t) {});
}

int SubscribeCenter::WalkGuarded(Walk& walk) {
  subscribeChannel& ch = walk.ch;
  const Time now = WalkNow();
  Time running_since;
  const ChannelBusyFlag::Held held = ch.TryBeginGuardedWalk(now, GetCurrentTaskID(), walk.list, &running_since);
  if (held == ChannelBusyFlag::Held::kNone) {
    if (!running_since.IsZero() && now.Sub(running_since) > kBlockedWalkReport) {
      std::fputs(Sprintf("[%s][警告]通道[%s]逻辑执行堵塞, lastdispinfo:%s\r\n", DateTimeString2(now), ch.Id(),
                         ch.LastDispStr())
                     .c_str(),
                 stderr);
    }
    return -1;
  }
  GuardedWalk walking(ch, held);
  uint32_t step = 0;
  return WalkList(walk, [&](uint32_t index) { ch.TraceStep(walk.list, step++, index, StepSecond()); });
}

template <class Reached>
int SubscribeCenter::WalkList(Walk& walk, Reached&& reached) {
  bool stop = false;
  int n = 0;
  SubscriberEntry::CallMark mark(walk.frame);
  WalkCount queued(*walk.ch.pushMonitor);
  const auto& entries = walk.list.entries();
  for (uint32_t i = 0; i < entries.size(); ++i) {
    const auto& entry = entries[i];
    bool taken;
    if (walk.async) {
      if (entry->Retired()) continue;
      reached(i);
      taken = PostDelivery(walk.ch, entry, walk.sender, walk.channel_id, walk.data, walk.tag);
      if (taken) queued.Add();
    } else {
      if (!mark.Enter(*entry)) continue;
      reached(i);
      walk.calls.Add();
      taken = Invoke(walk.filter, *entry, walk.sender, walk.channel_id, walk.data, walk.tag, &stop);
    }
    if (taken) ++n;
    if (stop) break;
  }
  return n;
}

bool SubscribeCenter::PostDelivery(subscribeChannel& ch, const subscribeChannel::EntryRef& entry, const Variant& sender,
                                   const std::string& channel_id, const Variant& data, const Variant& tag) {
  const int64_t bytes = QueuedBytesOf(data);
  SubscriberQueue& queue = entry->Queue();
  const bool over_bytes = bytes > 0 && !queue.TakeQueuedBytes(bytes);
  Error err;
  if (!over_bytes && !owns_pool_ && state_->gone.load(std::memory_order_acquire)) {
    err = Error::New("[停止工作]不能压入任务");  // the pool's text for a stopped pool
  } else if (!over_bytes) {
    const bool counted = !owns_pool_;
    const int32_t limit = state_->queue_limit.load(std::memory_order_relaxed);
    if (counted && !queue.TakeQueuedSlot(limit)) {
      if (bytes > 0) queue.ReturnQueuedBytes(bytes);
      err = Error::New(Sprintf("队列[%v]超过堆积数量[%d]！", entry->Id(), limit));
    } else {
      // The record gives the slot and the bytes back when it goes, run or refused.
      err = task_->PostTask(queue.Group(), MakeTaskRec<Delivery>(entry, sender, channel_id, data, tag, bytes, counted));
    }
  }
  if (!over_bytes && !err) return true;
  ch.fail_cnt.fetch_add(1);
  if (auto hook = OnPushFail.Get()) {
    (*hook)(sender, channel_id, entry->Id(), data, tag);
  } else if (ch.TakeFailReport(StepSecond())) {
    // Formatted only for the line written: a flood of refusals costs no text each.
    const std::string why =
        over_bytes ? Sprintf("队列[%s]超过堆积字节数[%d]！", entry->Id().String(), SubscriberQueue::kMaxQueuedBytes)
                   : err.Text();
    const Bytes id_text = TrimUtf8Buf(AsByteSpan(entry->Id().String()), 80);
    std::fputs(Sprintf("[%s]压入订阅者[%s](channelid:%s, data:%s), 处理任务队列时异常:%s\n", NowString(),
                       std::string(id_text.begin(), id_text.end()), channel_id, PushFailData(data), why)
                   .c_str(),
               stderr);
  }
  return false;
}

void SubscribeCenter::onMultiTaskCb(MultiGroupTaskRec& rec) {
  auto& d = static_cast<Delivery&>(rec);
  SubscriberEntry& entry = *d.entry;
  if (d.slot) entry.Queue().ReturnQueuedSlot();  // it waits no more, as the pool counts its own queues
  d.slot = false;
  const SubscriberHubState& hub = entry.Hub();
  // The hub is gone, or the subscriber left meanwhile.
  if (hub.gone.load(std::memory_order_acquire) || entry.Retired()) return;
  entry.Pop().Delta(1);
  const auto filter = hub.filter.Get();
  HubReadFrame frame;
  SubscriberEntry::CallMark mark(frame);
  if (!mark.Enter(entry)) return;
  hub.exec->Delta(1);
  bool stop = false;  // a queued delivery stops nothing else
  Invoke(filter.get(), entry, d.sender, d.channel_id, d.data, d.tag, &stop);
}

}  // namespace utils
