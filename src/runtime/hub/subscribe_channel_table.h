// subscribeChannelTable: a hub's channels by id (exact text, case included). A channel lives
// while it has subscribers: the change that takes its last subscriber away drops it, so peers
// naming ever new topics hold only the channels they still subscribe.
//
// A dispatch finds its channel without a lock (FindHeld): the table is an open-addressing hash
// table published through an atomic pointer, and the lookup publishes in the caller's
// HubReadFrame the table it probes and the channel it found, then checks that both are still
// current; writers free neither while some frame holds it (hazard pointers, with the frames'
// fences). Everything else runs under the table's lock: Update makes a channel when asked,
// changes it and drops it when it has no subscriber left (its slot becomes a tombstone, which
// lookups pass over). Past half full (channels and tombstones) the table is rebuilt at a size
// that fits the live channels, smaller too. Dropped channels and replaced tables wait in a
// retired list until no frame holds them; each writer frees what it can, after its lock is
// given up.
#pragma once

#include <atomic>
#include <cstddef>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "runtime/hub/subscribe_channel.h"
#include "runtime/hub/subscribe_readers.h"

namespace utils {

class subscribeChannelTable {
 public:
  explicit subscribeChannelTable(std::shared_ptr<const SubscriberHubState> hub);
  ~subscribeChannelTable();
  subscribeChannelTable(const subscribeChannelTable&) = delete;
  subscribeChannelTable& operator=(const subscribeChannelTable&) = delete;

  // The channel of id, or null; without a lock. It stays valid while frame lives (a frame used
  // for one lookup, not for a walk).
  subscribeChannel* FindHeld(const std::string& id, HubReadFrame& frame) const;

  // fn(channel) under the table's lock, with the channel of id (made when make; else null when
  // there is none); a channel that fn left without subscribers is dropped. fn must not call
  // back into the table, nor destroy what a callback holds (hand it out instead).
  template <class Fn>
  void Update(const std::string& id, bool make, Fn&& fn) {
    Retired dead;  // destroyed after the lock is given up
    std::lock_guard lock(mu_);
    subscribeChannel* ch = make ? &FindOrAddLocked(id) : FindLocked(id);
    fn(ch);
    if (ch != nullptr && ch->Count() == 0) DropLocked(*ch);
    ReclaimLocked(dead);
  }

  subscribeChannelRef Find(const std::string& id) const;  // under the lock
  std::vector<subscribeChannelRef> All() const;           // in the order they were made
  int Count() const { return count_.load(std::memory_order_relaxed); }

 private:
  struct Slot {
    std::atomic<subscribeChannel*> ch{nullptr};
  };
  struct Table {
    explicit Table(size_t size) : mask(size - 1), slots(std::make_unique<Slot[]>(size)) {}
    const size_t mask;
    const std::unique_ptr<Slot[]> slots;
    size_t used = 0;  // live and tombstone slots; written under the lock
  };
  struct Retired {
    std::vector<subscribeChannelRef> channels;
    std::vector<std::unique_ptr<Table>> tables;
  };

  static subscribeChannel* Tombstone();
  subscribeChannel* FindLocked(const std::string& id) const;
  subscribeChannel& FindOrAddLocked(const std::string& id);
  void DropLocked(subscribeChannel& ch);
  void RebuildLocked(size_t live);
  void ReclaimLocked(Retired& dead);
  static Slot* SlotOf(const Table& t, const subscribeChannel* ch);

  const std::shared_ptr<const SubscriberHubState> hub_;  // handed to every channel
  std::atomic<Table*> table_;
  std::atomic<int> count_{0};
  mutable std::mutex mu_;  // guards the fields below and every change of the table
  std::unique_ptr<Table> current_;
  std::vector<subscribeChannelRef> channels_;  // live ones, in the order they were made
  Retired retired_;                            // what a frame may still hold
};

}  // namespace utils
