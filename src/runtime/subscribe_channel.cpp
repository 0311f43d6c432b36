#include "runtime/subscribe_channel.h"

#include <algorithm>

#include "foundation/date_helpers.h"
#include "foundation/sprintf.h"
#include "foundation/utf8.h"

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

}  // namespace

subscribeChannel::subscribeChannel(std::string id)
    : popMonitor(NewMonitorSpeedNTimeRec()),
      pushMonitor(NewMonitorSpeedNTimeRec()),
      id_(std::move(id)),
      list_(std::make_shared<const List>()) {}

int subscribeChannel::Count() const { return static_cast<int>(list_.load()->size()); }

std::pair<subscribeChannel::EntryRef, int> subscribeChannel::Put(const Variant& sub_id, SubscribeCallback cb) {
  auto entry = std::make_shared<SubscriberEntry>(sub_id, std::move(cb));
  std::lock_guard lock(write_mu_);
  auto next = std::make_shared<List>(*list_.load());
  EntryRef replaced;
  auto it = std::find_if(next->begin(), next->end(), [&](const EntryRef& e) { return e->Id() == sub_id; });
  if (it != next->end()) {
    replaced = std::move(*it);
    replaced->Retire(false);
    entry->TakeOver(replaced);
    *it = std::move(entry);
  } else {
    next->push_back(std::move(entry));
  }
  const int count = static_cast<int>(next->size());
  list_.store(std::move(next));
  return {std::move(replaced), count};
}

std::pair<subscribeChannel::EntryRef, int> subscribeChannel::Remove(const Variant& sub_id) {
  std::lock_guard lock(write_mu_);
  auto cur = list_.load();
  auto it = std::find_if(cur->begin(), cur->end(), [&](const EntryRef& e) { return e->Id() == sub_id; });
  if (it == cur->end()) return {nullptr, static_cast<int>(cur->size())};
  EntryRef removed = *it;
  auto next = std::make_shared<List>();
  next->reserve(cur->size() - 1);
  for (const auto& e : *cur) {
    if (e != removed) next->push_back(e);
  }
  const int count = static_cast<int>(next->size());
  list_.store(std::move(next));
  return {std::move(removed), count};
}

bool subscribeChannel::TryBeginGuardedWalk(Time now, uint64_t goid, Time* running_since) {
  std::lock_guard lock(trace_mu_);
  int32_t idle = 0;
  if (!dispflag_.compare_exchange_strong(idle, 1)) {
    *running_since = lastdisp_t_;
    return false;
  }
  lastdisp_t_ = now;
  trace_begin_ = now;
  trace_goid_ = goid;
  trace_steps_.clear();
  return true;
}

void subscribeChannel::TraceStep(Time now, const Variant& sub_id) {
  std::lock_guard lock(trace_mu_);
  trace_steps_.push_back(Step{now, sub_id});
}

void subscribeChannel::MarkDispatch(Time now) {
  std::lock_guard lock(trace_mu_);
  lastdisp_t_ = now;
}

Time subscribeChannel::LastDispT() const {
  std::lock_guard lock(trace_mu_);
  return lastdisp_t_;
}

std::string subscribeChannel::LastDispStr() const {
  std::lock_guard lock(trace_mu_);
  if (trace_begin_.IsZero()) return "";
  std::string s = Sprintf("[%s] goid:%d, channelid:%s\r\n", DateTimeString2(trace_begin_), trace_goid_,
                          ShortForTrace(id_));
  for (const Step& step : trace_steps_) {
    s += Sprintf("  ->[%s]key:%s\r\n", DateTimeString2(step.at), ShortForTrace(step.sub_id.String()));
  }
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
