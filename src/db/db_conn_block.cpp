#include <mutex>

#include "db/db_conn.h"

namespace dbutils {
namespace {

std::mutex g_block_mu;
utils::BlockCounterRef g_block;  // guarded by g_block_mu

}  // namespace

utils::BlockCounterRef GetDBConnBlock() {
  std::lock_guard lock(g_block_mu);
  return g_block;
}

void SetDBConnBlock(utils::BlockCounterRef counter) {
  std::lock_guard lock(g_block_mu);
  g_block = std::move(counter);
}

}  // namespace dbutils
