// GroupTable: the worker pool's group queues by key, split by the key's hash into a few maps with
// a lock of their own each, so that posts to different keys seldom meet on one lock. A post
// holds its shard's lock shared while it pushes; the idle sweep holds it exclusively while it
// retires and removes a queue, so that no post pushes into a queue being removed.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <unordered_map>

#include "foundation/variant/variant.h"
#include "foundation/variant/variant_hash.h"
#include "runtime/pool/multi_group_task_channel.h"

namespace utils {

class GroupTable {
 public:
  using ChannelRef = std::shared_ptr<multi_group_task_channel>;
  struct alignas(64) Shard {
    mutable std::shared_mutex mu;
    std::unordered_map<Variant, ChannelRef> map;  // guarded by mu
  };
  static constexpr unsigned kShards = 16;

  static unsigned ShardOf(const Variant& key) {
    // The hash's bits mixed: keys that are small integers spread over the shards too.
    return static_cast<unsigned>((static_cast<uint64_t>(std::hash<Variant>{}(key)) * 0x9E3779B97F4A7C15ull) >> 60);
  }
  Shard& shard(unsigned i) { return shards_[i]; }
  const Shard& shard(unsigned i) const { return shards_[i]; }

  // Calls fn with every shard's lock held exclusively.
  template <class Fn>
  void WithAllLocked(Fn fn) {
    std::array<std::unique_lock<std::shared_mutex>, kShards> locks;
    for (unsigned i = 0; i < kShards; ++i) locks[i] = std::unique_lock(shards_[i].mu);
    fn();
  }

  ChannelRef Find(const Variant& key) const {
    const Shard& s = shards_[ShardOf(key)];
    std::shared_lock lock(s.mu);
    auto it = s.map.find(key);
    return it == s.map.end() ? nullptr : it->second;
  }

 private:
  static_assert(kShards == 16, "ShardOf keeps the top 4 bits of the mixed hash");
  std::array<Shard, kShards> shards_;
};

}  // namespace utils
