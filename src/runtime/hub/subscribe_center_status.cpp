// The reports of SubscribeCenter.
#include <algorithm>
#include <cstdio>

#include "foundation/variant/sprintf.h"
#include "runtime/hub/subscribe_center.h"

namespace utils {
namespace {

// The sort keys of one channel, read once: the counters move while the report is sorted.
struct DetailsRank {
  bool used;
  int32_t fail;
  int64_t push;
  subscribeChannelRef ch;
};

// Channels with subscribers first; among those, more refused deliveries first, and between two
// channels past 1024 refusals the busier one (more deliveries queued).
bool DetailsBefore(const DetailsRank& a, const DetailsRank& b) {
  if (a.used != b.used) return a.used;
  if (!a.used) return false;
  if (a.fail > 1024 && b.fail > 1024) return a.push > b.push;
  return a.fail > b.fail;
}

}  // namespace

std::vector<subscribeChannelRef> SubscribeCenter::ListChannelEx(
    const std::function<bool(const std::string& id, const subscribeChannelRef& ch)>& filter,
    const std::function<bool(const subscribeChannelRef& a, const subscribeChannelRef& b)>& less) const {
  std::vector<subscribeChannelRef> out;
  for (auto& ch : listMap_.All()) {
    if (!filter || filter(ch->Id(), ch)) out.push_back(std::move(ch));
  }
  if (less) std::stable_sort(out.begin(), out.end(), less);
  return out;
}

int SubscribeCenter::ChannelCount() const { return listMap_.Count(); }

std::vector<std::string> SubscribeCenter::GetChannelIDList() const {
  std::vector<std::string> ids;
  for (const auto& ch : listMap_.All()) ids.push_back(ch->Id());
  return ids;
}

std::vector<std::string> SubscribeCenter::GetChannelIDListEx(Duration within) const {
  const Time now = clock_->Now();
  std::vector<std::string> ids;
  for (const auto& ch : ListChannelEx(nullptr, nullptr)) {
    const Time t = ch->LastDispT();
    if (!t.IsZero() && now.Sub(t) < within) ids.push_back(ch->Id());
  }
  return ids;
}

std::string SubscribeCenter::StatusString() const {
  if (DispMode() != kDispGuarded) return "task status:\r\n" + task_->StatusString();
  const auto channels = ListChannelEx(nullptr, nullptr);
  std::string s = Sprintf("channel num:%d\r\n", channels.size());
  s += "阻塞的分发通道:\r\n";
  for (const auto& ch : channels) {
    if (ch->Walking()) s += ch->LastDispStr() + "\r\n";
  }
  return s;
}

std::string SubscribeCenter::StatusSimple() const {
  return Sprintf("push:%d, pop:%d, pushfail:%d, task:%d, worker:%d", task_->PushCnt(), task_->PopCnt(),
                 task_->PushFailCnt(), task_->TaskCnt(), task_->WorkerNum());
}

std::string SubscribeCenter::ChannelStatusString(const std::string& channel_id) const {
  const subscribeChannelRef ch = listMap_.Find(channel_id);
  return ch ? ch->StatusBlock() : "";
}

std::string SubscribeCenter::ChannelDetails(int count) const {
  std::vector<DetailsRank> ranked;
  for (auto& ch : ListChannelEx(nullptr, nullptr)) {
    ranked.push_back({ch->Count() > 0, ch->fail_cnt.load(), ch->pushMonitor->CurrN.load(), ch});
  }
  std::stable_sort(ranked.begin(), ranked.end(), DetailsBefore);
  const size_t n = std::min(ranked.size(), static_cast<size_t>(std::max(count, 1)));
  std::string s;
  for (size_t i = 0; i < n; ++i) s += ranked[i].ch->StatusBlock() + "\r\n";
  return s;
}

std::string SubscribeCenter::String() const {
  char buf[48];
  std::snprintf(buf, sizeof buf, "SubscribeCenter-%p", static_cast<const void*>(this));
  return buf;
}

}  // namespace utils
