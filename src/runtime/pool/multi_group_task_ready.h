// ReadyGroups: the worker pool's groups waiting for a worker, oldest first within each of a few
// lists. Each list has a lock of its own, so that posters on different threads and the workers
// taking groups seldom meet on one lock: a thread appends to the list it was given on its first
// push (threads get the lists in turn), and a taker goes round all lists from the one after the
// list it took from last, so no list waits behind the others for longer than one round of takes.
//
// Count() adds up the lists' sizes without taking their locks: exact when no push or take runs
// at the time. The sizes are written and read sequentially consistent, so that a caller can
// order a look at them against a store of its own (the pool's sleep and wake steps do).
#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "runtime/pool/multi_group_task_channel.h"

namespace utils {

class ReadyGroups {
 public:
  using ChannelRef = std::shared_ptr<multi_group_task_channel>;
  // On the pool's clock: how long a group waits for a thread.
  using TimePoint = std::chrono::steady_clock::time_point;

  void Push(ChannelRef ch, TimePoint since);
  // The oldest group of the first list that holds one, going round from cursor (which moves on
  // past the list taken from); none when every list is empty.
  ChannelRef Take(unsigned& cursor);
  int Count() const;
  std::optional<TimePoint> OldestSince() const;

 private:
  static constexpr unsigned kLists = 8;
  struct Entry {
    ChannelRef ch;
    TimePoint since;
  };
  // A FIFO in a vector from head on (a deque would allocate for every list of every pool at once).
  static constexpr size_t kCompactAt = 64;      // taken entries kept before they are erased
  static constexpr size_t kKeepCapacity = 256;  // room an emptied list keeps
  struct alignas(64) List {
    mutable std::mutex mu;
    std::vector<Entry> q;      // guarded by mu
    size_t head = 0;           // the oldest entry not taken yet; guarded by mu
    std::atomic<int> size{0};  // entries not taken, written with mu held
  };
  std::array<List, kLists> lists_;
};

}  // namespace utils
