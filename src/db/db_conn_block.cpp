#include <atomic>
#include <mutex>

#include "db/db_conn.h"
#include "foundation/core/locked_field.h"

namespace dbutils {
namespace {

std::mutex g_block_mu;
utils::BlockCounterRef g_block;  // guarded by g_block_mu
std::atomic<int64_t> g_block_wait_ms{kDefaultDBConnBlockWait.count()};

}  // namespace

utils::BlockCounterRef GetDBConnBlock() { return utils::ReadLocked(g_block_mu, g_block); }

void SetDBConnBlock(utils::BlockCounterRef counter) {
  utils::WriteLocked(g_block_mu, g_block, std::move(counter));
}

std::chrono::milliseconds GetDBConnBlockWait() { return std::chrono::milliseconds(g_block_wait_ms.load()); }

void SetDBConnBlockWait(std::chrono::milliseconds limit) { g_block_wait_ms.store(limit.count()); }

}  // namespace dbutils
