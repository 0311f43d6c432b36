// BlockCounter: a counting limit on concurrent uses of a resource. It starts with max free
// tokens; BeginUse / BeginUse2 take one, waiting as long as none is free, BeginUse2For waits at
// most a given time (a taker that gives up leaves the line without holding up those behind it),
// TryBeginUse takes one only when one is free at once and nobody waits, EndUse gives it back.
// Waiters are served in arrival order: a token given back goes straight to the first waiter,
// and only that waiter is woken, so a crowd of waiters costs nothing while it waits.
// BeginUse2 also records the use (a process-wide number, the caller's call stack in debug mode,
// the time, a free note) until the item's EndUse; String lists those records. An EndUse without a use in
// progress, and a second EndUse of one item, are refused (false) instead of blocking for ever.
//
// Counters are held by shared_ptr (NewBlockCounter); items keep a weak reference to theirs.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <list>
#include <optional>
#include <string>

#include "foundation/containers/sync_map.h"
#include "foundation/threads/stack_trace.h"
#include "foundation/variant/date_time.h"

namespace utils {

class BlockCounter;

class BlockItem {
 public:
  BlockItem(uint64_t id, CapturedStack callstack, Time beginT, std::weak_ptr<BlockCounter> owner)
      : id(id), callstack(std::move(callstack)), beginT(beginT), owner_(std::move(owner)) {}

  bool EndUse();  // gives the token back and drops the record; false when already ended
  void SetDebugInfo(std::string info);
  std::string DebugInfo() const;

  const uint64_t id;
  const CapturedStack callstack;  // the taker's, in debug mode: rendered by String
  const Time beginT;

 private:
  std::weak_ptr<BlockCounter> owner_;
  std::atomic<bool> ended_{false};
  mutable std::mutex mu_;
  std::string debug_info_;  // guarded by mu_
};
using BlockItemRef = std::shared_ptr<BlockItem>;

class BlockCounter : public std::enable_shared_from_this<BlockCounter> {
 public:
  explicit BlockCounter(int32_t n) : max_(n), free_(n) {}

  BlockCounter& ConfigID(std::string id);
  std::string Id() const;

  int UseCnt() const;
  int WaitCnt() const;  // takers waiting for a token
  void BeginUse();
  bool TryBeginUse();
  bool EndUse();  // false (nothing changes) when no use is in progress
  BlockItemRef BeginUse2();
  // As BeginUse2, giving up after limit: null then.
  BlockItemRef BeginUse2For(std::chrono::milliseconds limit);
  std::string String() const;

 private:
  friend class BlockItem;

  // One taker in line, shared by the taker and the line: the giver wakes it after letting go
  // of mu_ (so that the woken taker does not at once wait for mu_ again), and the condition
  // outlives a taker that saw its grant and left meanwhile.
  struct Waiter {
    std::condition_variable cv;
    bool granted = false;  // guarded by mu_: the token was handed to this taker
  };
  using WaiterRef = std::shared_ptr<Waiter>;

  // Takes a token in arrival order; false when the deadline passed first.
  bool Take(const std::optional<std::chrono::steady_clock::time_point>& deadline);
  BlockItemRef Record();
  // With mu_ held: a free token goes to the first waiter, who is returned to be woken (by
  // the caller, once mu_ is let go); null when no token is free or nobody waits.
  WaiterRef HandOff();

  const int32_t max_;
  mutable std::mutex mu_;  // guards the fields below
  int32_t free_;
  std::list<WaiterRef> waiters_;  // in arrival order
  std::string id_;
  TypedSyncMap<uint64_t, BlockItemRef> blockMap_;
};
using BlockCounterRef = std::shared_ptr<BlockCounter>;

BlockCounterRef NewBlockCounter(int32_t n);

}  // namespace utils
