#include "runtime/hub/subscribe_channel.h"

#include <algorithm>

#include "foundation/core/utf8.h"
#include "foundation/text/date_helpers.h"
#include "foundation/variant/sprintf.h"
#include "runtime/hub/subscribe_channel_id.h"

namespace utils {
namespace {

// The text cut to its first 10 characters and "..." once it has 10 characters or more.
std::string ShortForTrace(const std::string& s) {
  size_t at = 0;
  for (int n = 0; n < 10; ++n) {
    if (at >= s.size()) return s;
    at += DecodeRune(s, at).size;
  }
  return s.substr(0, at) + "...";
}

Zone UnpackZone(int64_t packed) {
  switch (static_cast<Zone::Kind>(packed >> 32)) {
    case Zone::Kind::UTC: return Zone::UTC();
    case Zone::Kind::Local: return Zone::Local();
    case Zone::Kind::Fixed: return Zone::Fixed(static_cast<int32_t>(static_cast<uint32_t>(packed)));
    case Zone::Kind::None: break;
  }
  return Zone();
}

}  // namespace

Time RelaxedTime::Load() const {
  return Time::FromUnix(sec_.load(std::memory_order_relaxed), nsec_.load(std::memory_order_relaxed),
                        UnpackZone(zone_.load(std::memory_order_relaxed)));
}

subscribeChannel::subscribeChannel(std::string id, std::shared_ptr<const SubscriberHubState> hub)
    : popMonitor(NewMonitorSpeedNTimeRec()),
      pushMonitor(NewMonitorSpeedNTimeRec()),
      id_(std::move(id)),
      hash_(channel_id::Hash(id_)),
      hub_(std::move(hub)),
      current_(std::make_unique<const List>(std::vector<EntryRef>{})),
      view_(current_.get()) {}

subscribeChannel::~subscribeChannel() = default;

template <class Fn>
void subscribeChannel::ForTraceSteps(const List& list, Fn&& fn) const {
  // The walker may be starting a new trace meanwhile: never read past the list.
  const size_t steps = std::min<size_t>(trace_steps_.load(std::memory_order_acquire), list.size());
  const List::Step* step = list.steps_.load(std::memory_order_acquire);
  if (step == nullptr) return;  // no guarded walk has traced the list
  for (size_t k = 0; k < steps; ++k) {
    const size_t index = std::min<size_t>(step[k].index.load(std::memory_order_relaxed), list.size() - 1);
    fn(step[k].sec.load(std::memory_order_relaxed), list.entries_[index]->Id());
  }
}

void subscribeChannel::PublishLocked(ListPtr next, std::vector<ListPtr>& dead) {
  count_.store(static_cast<int>(next->size()), std::memory_order_release);
  view_.store(next.get(), hub_readers::kChange);
  retired_.push_back(std::move(current_));
  current_ = std::move(next);
  ReclaimLocked(dead);
}

void subscribeChannel::ReclaimLocked(std::vector<ListPtr>& dead) {
  hub_readers::HeavyFence();
  auto gone = std::stable_partition(retired_.begin(), retired_.end(),
                                    [](const ListPtr& l) { return hub_readers::AnyFrameHolds(l.get(), false); });
  for (auto it = gone; it != retired_.end(); ++it) {
    // No walk holds the list, so none writes its steps; a guarded walk starting now traces the
    // current list, and the exchange then leaves its trace alone.
    const List* l = it->get();
    if (trace_list_.load(std::memory_order_acquire) == l) {
      std::vector<FrozenStep> frozen;
      ForTraceSteps(*l, [&](int64_t sec, const Variant& sub_id) { frozen.push_back({sec, sub_id}); });
      if (trace_list_.compare_exchange_strong(l, nullptr, std::memory_order_acq_rel)) frozen_ = std::move(frozen);
    }
    dead.push_back(std::move(*it));
  }
  retired_.erase(gone, retired_.end());
  reclaim_.store(!retired_.empty(), std::memory_order_relaxed);
}

void subscribeChannel::TryReclaim() {
  std::vector<ListPtr> dead;  // destroyed after the lock is given up
  std::unique_lock lock(write_mu_, std::try_to_lock);
  if (lock.owns_lock()) ReclaimLocked(dead);
}

std::pair<subscribeChannel::EntryRef, int> subscribeChannel::Put(const Variant& sub_id, SubscribeCallback cb) {
  auto entry = std::make_shared<SubscriberEntry>(hub_->QueueOf(sub_id), std::move(cb), popMonitor);
  std::vector<ListPtr> dead;  // destroyed after the lock is given up
  std::lock_guard lock(write_mu_);
  // Sized for the list it becomes: a list is never grown afterwards, so room to spare would be
  // held by every subscriber for as long as the list lives.
  std::vector<EntryRef> next;
  next.reserve(current_->size() + 1);
  next.assign(current_->entries().begin(), current_->entries().end());
  EntryRef replaced;
  auto it = std::find_if(next.begin(), next.end(), [&](const EntryRef& e) { return e->Id() == sub_id; });
  if (it != next.end()) {
    replaced = std::move(*it);
    replaced->Retire(false);
    entry->TakeOver(replaced);
    *it = std::move(entry);
  } else {
    next.push_back(std::move(entry));
  }
  const int count = static_cast<int>(next.size());
  PublishLocked(std::make_unique<const List>(std::move(next)), dead);
  return {std::move(replaced), count};
}

std::pair<subscribeChannel::EntryRef, int> subscribeChannel::Remove(const Variant& sub_id) {
  std::vector<ListPtr> dead;
  std::lock_guard lock(write_mu_);
  const auto& cur = current_->entries();
  auto it = std::find_if(cur.begin(), cur.end(), [&](const EntryRef& e) { return e->Id() == sub_id; });
  if (it == cur.end()) return {nullptr, static_cast<int>(cur.size())};
  EntryRef removed = *it;
  // Marked before the count drops: a caller that sees the subscriber gone sees no new call start.
  removed->Retire(false);
  std::vector<EntryRef> next;
  next.reserve(cur.size() - 1);
  for (const auto& e : cur) {
    if (e != removed) next.push_back(e);
  }
  const int count = static_cast<int>(next.size());
  PublishLocked(std::make_unique<const List>(std::move(next)), dead);
  return {std::move(removed), count};
}

std::string subscribeChannel::LastDispStr() const {
  std::lock_guard lock(write_mu_);  // keeps the traced list: lists are freed under it
  const Time begin = trace_begin_.Load();
  if (begin.IsZero()) return "";
  std::string s = Sprintf("[%s] goid:%d, channelid:%s\r\n", DateTimeString2(begin),
                          trace_goid_.load(std::memory_order_relaxed), ShortForTrace(id_));
  auto step_line = [&](int64_t sec, const Variant& sub_id) {
    s += Sprintf("  ->[%s]key:%s\r\n", DateTimeString2(Time::FromUnix(sec, 0, begin.zone())),
                 ShortForTrace(sub_id.String()));
  };
  const List* list = trace_list_.load(std::memory_order_acquire);
  if (list == nullptr) {
    for (const FrozenStep& step : frozen_) step_line(step.sec, step.sub_id);
    return s;
  }
  ForTraceSteps(*list, step_line);
  return s;
}

std::string subscribeChannel::StatusBlock() const {
  std::string s = "id:\t" + id_ + "\r\n";
  s += Sprintf("sub-n:\t%d\r\n", Count());
  s += "push:\t" + pushMonitor->SpeedIO() + "\r\n";
  s += "pop:\t" + popMonitor->SpeedIO() + "\r\n";
  s += Sprintf("fail:\t%d\r\n", fail_cnt.load());
  s += "lastdisp_t:\t" + DateTimeString2(LastDispT()) + "\r\n";
  s += "lastdisp_str:\t" + LastDispStr() + "\r\n";
  return s;
}

}  // namespace utils
