// The handle limit: one counter per data source, made when the source opens its first handle
// and dropped when its last handle closes.
#include <atomic>
#include <map>
#include <mutex>

#include "db/db_conn.h"
#include "foundation/core/no_destructor.h"
#include "foundation/variant/sprintf.h"

namespace dbutils {
namespace {

struct Shares {
  std::mutex mu;
  int32_t max = 0;  // guarded by mu; 0: no limit
  // Guarded by mu. Weak: a counter lives as long as the handles and waiters that hold it, so
  // sources that are gone hold nothing here.
  std::map<std::string, std::weak_ptr<utils::BlockCounter>, std::less<>> counters;
};

Shares& TheShares() {
  static utils::NoDestructor<Shares> shares;  // handles may close while the process ends
  return *shares;
}

std::atomic<int64_t> g_block_wait_ms{kDefaultDBConnBlockWait.count()};

void DropUnused(Shares& s) {
  std::erase_if(s.counters, [](const auto& entry) { return entry.second.expired(); });
}

}  // namespace

void SetDBConnBlockMax(int32_t max) {
  Shares& s = TheShares();
  std::lock_guard lock(s.mu);
  s.max = max > 0 ? max : 0;
  // Handles open now keep the counters that issued their tokens; later ones get new counters.
  s.counters.clear();
}

int32_t GetDBConnBlockMax() {
  Shares& s = TheShares();
  std::lock_guard lock(s.mu);
  return s.max;
}

utils::BlockCounterRef GetDBConnBlock(std::string_view source) {
  Shares& s = TheShares();
  std::lock_guard lock(s.mu);
  if (s.max == 0) return nullptr;
  DropUnused(s);
  auto it = s.counters.find(source);
  if (it != s.counters.end()) {
    if (utils::BlockCounterRef counter = it->second.lock()) return counter;
  }
  utils::BlockCounterRef counter = utils::NewBlockCounter(s.max);
  counter->ConfigID(std::string(source));
  s.counters.insert_or_assign(std::string(source), counter);
  return counter;
}

std::string DBConnBlockReport() {
  std::vector<utils::BlockCounterRef> counters;
  int32_t max = 0;
  {
    Shares& s = TheShares();
    std::lock_guard lock(s.mu);
    max = s.max;
    for (const auto& [source, weak] : s.counters) {
      if (utils::BlockCounterRef counter = weak.lock()) counters.push_back(std::move(counter));
    }
  }
  if (max == 0) return "DBConnBlock is nil";
  int in_use = 0;
  for (const utils::BlockCounterRef& counter : counters) in_use += counter->UseCnt();
  std::string report = utils::Sprintf("max:%d, block cnt:%d\r\n", max, in_use);
  for (const utils::BlockCounterRef& counter : counters) {
    report += utils::Sprintf("datasource:%s\r\n", counter->Id()) + counter->String();
  }
  return report;
}

std::chrono::milliseconds GetDBConnBlockWait() { return std::chrono::milliseconds(g_block_wait_ms.load()); }

void SetDBConnBlockWait(std::chrono::milliseconds limit) { g_block_wait_ms.store(limit.count()); }

}  // namespace dbutils
