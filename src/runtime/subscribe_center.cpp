#include "runtime/subscribe_center.h"

#include <algorithm>
#include <cstdio>

#include "foundation/date_helpers.h"
#include "foundation/hex.h"
#include "foundation/sprintf.h"
#include "foundation/strings.h"
#include "foundation/thread.h"
#include "runtime/runtime_clock.h"

namespace utils {
namespace {

constexpr Duration kBlockedWalkReport = 10 * Second;

// Clears a channel's busy flag however its walk ends, also when a callback throws.
class GuardedWalk {
 public:
  explicit GuardedWalk(subscribeChannel& ch) : ch_(ch) {}
  ~GuardedWalk() { ch_.EndGuardedWalk(); }
  GuardedWalk(const GuardedWalk&) = delete;
  GuardedWalk& operator=(const GuardedWalk&) = delete;

 private:
  subscribeChannel& ch_;
};

std::string PushFailData(const Variant& data) {
  if (const Bytes* b = data.Get<Bytes>()) return BufToHexStr(*b, 128, "");
  return data.String();
}

}  // namespace

// One queued asynchronous delivery: the task record and what the worker hands the callback.
struct SubscribeCenter::Delivery : MultiGroupTaskRec {
  std::weak_ptr<Object> hub;
  subscribeChannelRef channel;
  subscribeChannel::EntryRef entry;
  Variant sender;
  std::string channel_id;
  Variant data;
  Variant tag;
};

SubscribeCenter::SubscribeCenter(Passkey)
    : Monitor_Exec(NewMonitorSpeedNTimeRec()),
      Monitor_Push(NewMonitorSpeedNTimeRec()),
      task_(NewMultiGroupTask()),
      allTopic_(std::make_shared<subscribeChannel>("allTopic")),
      clock_(SystemClockRef()) {}

// Only stops the pool, without waiting: the hub may be destroyed on one of its pool's workers or
// by a thread holding a lock that a running callback waits for. Workers still running finish
// their delivery and leave; deliveries still queued find the hub gone and call nothing.
SubscribeCenter::~SubscribeCenter() { task_->Terminate(); }

// ---- Settings ----

SubscribeCenter& SubscribeCenter::ConfigASyncDispatch(bool on) {
  asynExec_.store(on);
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
  task_->ConfigMaxWork(n);
  return *this;
}

SubscribeCenter& SubscribeCenter::ConfigASyncTaskDefaultMaxQueue(int32_t n) {
  task_->ConfigChannelMaxQueueSize(n);
  return *this;
}

SubscribeCenter& SubscribeCenter::ConfigClock(std::shared_ptr<const Clock> clock) {
  clock_ = clock ? std::move(clock) : SystemClockRef();
  return *this;
}

void SubscribeCenter::Stop() { task_->Stop(); }

// ---- Subscribing ----

subscribeChannelRef SubscribeCenter::FindChannel(const std::string& channel_id) const {
  return listMap_.Load(channel_id).first;
}

subscribeChannelRef SubscribeCenter::CheckGetChannel(const std::string& channel_id) {
  if (auto ch = FindChannel(channel_id)) return ch;
  return listMap_.LoadOrStore(channel_id, std::make_shared<subscribeChannel>(channel_id)).first;
}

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
  Subscribe(*CheckGetChannel(channel_id), channel_id, subscriber_id, std::move(cb));
}

void SubscribeCenter::SubscribeAllChannel(const Variant& subscriber_id, SubscribeCallback cb) {
  Subscribe(*allTopic_, "*", subscriber_id, std::move(cb));
}

bool SubscribeCenter::UnsubscribeChannel(const std::string& channel_id, const Variant& subscriber_id) {
  auto ch = FindChannel(channel_id);
  return ch && Unsubscribe(*ch, channel_id, subscriber_id);
}

bool SubscribeCenter::UnSubscribeAllChannel(const Variant& subscriber_id) {
  return Unsubscribe(*allTopic_, "*", subscriber_id);
}

int SubscribeCenter::ChannelSubscribeCount(const std::string& channel_id) const {
  auto ch = FindChannel(channel_id);
  return ch ? ch->Count() : 0;
}

// ---- Dispatching ----

int SubscribeCenter::DispatchData(const std::string& channel_id, const Variant& sender, const Variant& data,
                                  const Variant& tag) {
  Monitor_Push->Delta(1);
  int n = WalkChannel(*allTopic_, sender, channel_id, data, tag);
  if (auto ch = FindChannel(channel_id)) n += WalkChannel(*ch, sender, channel_id, data, tag);
  return n;
}

int SubscribeCenter::WalkChannel(subscribeChannel& ch, const Variant& sender, const std::string& channel_id,
                                 const Variant& data, const Variant& tag) {
  // Held for the whole walk: a callback may publish a new list meanwhile.
  const auto subscribers = ch.Subscribers();
  // A channel without subscribers has nothing to deliver: its walk, busy flag and trace are
  // skipped, which keeps a dispatch to a topic without all-channel subscribers cheap.
  if (subscribers->empty()) return 0;
  const Walk walk{ch, *subscribers, IsASync() ? nullptr : OnFilter.Get(), sender, channel_id, data, tag};
  return DispMode() == kDispPlain ? WalkPlain(walk) : WalkGuarded(walk);
}

int SubscribeCenter::WalkPlain(const Walk& walk) {
  walk.ch.MarkDispatch(clock_->Now());
  bool stop = false;
  int n = 0;
  for (const auto& entry : walk.subscribers) {
    if (doCallBack(walk, entry, &stop)) ++n;
    if (stop) break;
  }
  return n;
}

int SubscribeCenter::WalkGuarded(const Walk& walk) {
  subscribeChannel& ch = walk.ch;
  const Time now = clock_->Now();
  Time running_since;
  if (!ch.TryBeginGuardedWalk(now, GetCurrentTaskID(), &running_since)) {
    if (!running_since.IsZero() && now.Sub(running_since) > kBlockedWalkReport) {
      std::fputs(Sprintf("[%s][警告]通道[%s]逻辑执行堵塞, lastdispinfo:%s\r\n", DateTimeString2(now), ch.Id(),
                         ch.LastDispStr())
                     .c_str(),
                 stderr);
    }
    return -1;
  }
  GuardedWalk walking(ch);
  bool stop = false;
  int n = 0;
  for (const auto& entry : walk.subscribers) {
    if (entry->Retired()) continue;
    ch.TraceStep(clock_->Now(), entry->Id());
    if (doCallBack(walk, entry, &stop)) ++n;
    if (stop) break;
  }
  return n;
}

bool SubscribeCenter::doCallBack(const Walk& walk, const subscribeChannel::EntryRef& entry, bool* stop) {
  if (IsASync()) return PostDelivery(walk.ch, entry, walk.sender, walk.channel_id, walk.data, walk.tag);
  return CallEntry(walk.filter.get(), *Monitor_Exec, *entry, walk.sender, walk.channel_id, walk.data, walk.tag, stop);
}

bool SubscribeCenter::CallEntry(const SubscribeCallback* filter, MonitorSpeedNTimeRec& exec, SubscriberEntry& entry,
                                const Variant& sender, const std::string& channel_id, const Variant& data,
                                const Variant& tag, bool* stop) {
  SubscriberEntry::InFlight call(entry);
  if (!call) return false;
  exec.Delta(1);
  if (filter && !(*filter)(sender, channel_id, entry.Id(), data, tag, stop)) return false;
  return entry.Callback()(sender, channel_id, entry.Id(), data, tag, stop);
}

bool SubscribeCenter::PostDelivery(subscribeChannel& ch, const subscribeChannel::EntryRef& entry, const Variant& sender,
                                   const std::string& channel_id, const Variant& data, const Variant& tag) {
  auto rec = std::make_shared<Delivery>();
  rec->Cb = &SubscribeCenter::onMultiTaskCb;
  rec->hub = weak_from_this();
  rec->channel = ch.shared_from_this();
  rec->entry = entry;
  rec->sender = sender;
  rec->channel_id = channel_id;
  rec->data = data;
  rec->tag = tag;
  Error err = task_->PostTask(entry->Id(), rec);
  if (!err) {
    ch.pushMonitor->Delta(1);
    return true;
  }
  ch.fail_cnt.fetch_add(1);
  if (auto hook = OnPushFail.Get()) {
    (*hook)(sender, channel_id, entry->Id(), data, tag);
  } else {
    const Bytes id_text = TrimUtf8Buf(AsByteSpan(entry->Id().String()), 80);
    std::fputs(Sprintf("[%s]压入订阅者[%s](channelid:%s, data:%s), 处理任务队列时异常:%s\n", NowString(),
                       std::string(id_text.begin(), id_text.end()), channel_id, PushFailData(data), err.Text())
                   .c_str(),
               stderr);
  }
  return false;
}

void SubscribeCenter::onMultiTaskCb(MultiGroupTaskRec& rec) {
  auto& d = static_cast<Delivery&>(rec);
  std::shared_ptr<const SubscribeCallback> filter;
  std::shared_ptr<MonitorSpeedNTimeRec> exec;
  if (auto owner = d.hub.lock()) {
    // Only what the call needs is kept: the hub itself is released before the callback runs, so
    // that its owner, not a worker, ends it (and its destructor can wait for this worker).
    auto& hub = static_cast<SubscribeCenter&>(*owner);
    filter = hub.OnFilter.Get();
    exec = hub.Monitor_Exec;
  }
  if (!exec || d.entry->Retired()) return;  // the hub is gone, or the subscriber left meanwhile
  d.channel->popMonitor->Delta(1);
  bool stop = false;  // a queued delivery stops nothing else
  CallEntry(filter.get(), *exec, *d.entry, d.sender, d.channel_id, d.data, d.tag, &stop);
}

}  // namespace utils
