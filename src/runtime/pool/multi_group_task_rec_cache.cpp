#include "runtime/pool/multi_group_task_rec_cache.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>

namespace utils {
namespace rec_cache {
namespace {

// One per record size and alignment in use: a handful. Filled before main, read after.
constexpr int kMaxCaches = 16;
using ReleaseFn = void (*)();
constinit ReleaseFn releases[kMaxCaches] = {};
constinit std::atomic<int> registered{0};

}  // namespace

void RegisterRelease(void (*release)()) {
  const int i = registered.fetch_add(1);
  if (i >= kMaxCaches) {  // a build with more record types than this table: seen at its first start
    std::fprintf(stderr, "record caches: more than %d record sizes\n", kMaxCaches);
    std::abort();
  }
  releases[i] = release;
}

}  // namespace rec_cache

void ReleaseCachedRecords() {
  const int n = rec_cache::registered.load();
  for (int i = 0; i < n && i < rec_cache::kMaxCaches; ++i) rec_cache::releases[i]();
}

}  // namespace utils
