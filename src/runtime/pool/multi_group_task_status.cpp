// The pool's status texts, shown on the control service's pages.
#include <algorithm>
#include <mutex>
#include <shared_mutex>
#include <vector>

#include "foundation/variant/sprintf.h"
#include "runtime/pool/multi_group_task.h"

namespace utils {

std::string MultiGroupTask::StatusString() const {
  std::string s = "状态:";
  s += isTerminated_.load() != 0 ? "停止\r\n" : "开启\r\n";
  s += Sprintf("组数量:%d\r\n", channel_size_.load());
  s += Sprintf("信号组数量:%d, 信号数量:%d\r\n", SignGroupCount(), SignCount());
  s += Sprintf("当前工作纤程:%d (%d->%d)\r\n", worker_num_.load(), config_min_work_num_.load(),
               config_max_work_num_.load());
  s += Sprintf("当前任务:%d\r\n", TaskCnt());
  s += Sprintf("任务计数:push:%d, pop:%d, pushfail:%d\r\n", pushcnt_.load(), popcnt_.load(), pushfailcnt_.load());
  s += "尚未执行完成任务组(最多罗列10组):\r\n";
  s += DetailsEx(false, 10);
  return s;
}

std::string MultiGroupTask::DetailsEx(bool all, int count) const {
  struct Row {
    ChannelRef ch;
    int32_t queue_size;
    int32_t push_err_n;
    bool fail_task;
    std::string key;
  };
  std::vector<Row> rows;
  for (unsigned i = 0; i < GroupTable::kShards; ++i) {
    const GroupTable::Shard& shard = groups_.shard(i);
    std::shared_lock lock(shard.mu);
    for (const auto& [key, ch] : shard.map) {
      if (all || ch->queue_size() > 0) rows.push_back({ch, ch->queue_size(), ch->push_err_n(), false, key.String()});
    }
  }
  for (Row& r : rows) r.fail_task = r.ch->HasFailTask();
  std::sort(rows.begin(), rows.end(), [](const Row& a, const Row& b) {
    if ((a.queue_size > 0) != (b.queue_size > 0)) return a.queue_size > 0;
    if ((a.push_err_n > 0) != (b.push_err_n > 0)) return a.push_err_n > 0;
    if (a.fail_task != b.fail_task) return a.fail_task;
    if (a.queue_size != b.queue_size) return a.queue_size > b.queue_size;
    return a.key < b.key;
  });
  if (count > 0 && rows.size() > static_cast<size_t>(count)) rows.resize(static_cast<size_t>(count));
  std::string s;
  for (size_t i = 0; i < rows.size(); ++i) {
    if (i > 0) s += "\r\n";
    s += rows[i].ch->StatusString();
  }
  return s;
}

std::string MultiGroupTask::GroupStatus(const Variant& key) const {
  auto ch = groups_.Find(key);
  return ch ? ch->StatusString() : "NULL";
}

std::string MultiGroupTask::GroupSimpleStatus(const Variant& key) const {
  auto ch = groups_.Find(key);
  return ch ? ch->SimpleStatus() : "NULL";
}

std::string MultiGroupTask::GroupJSON(const Variant& key) const {
  auto ch = groups_.Find(key);
  return ch ? ch->String() : "NULL";
}

}  // namespace utils
