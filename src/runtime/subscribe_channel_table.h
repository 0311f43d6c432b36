// subscribeChannelTable: a hub's channels by id (exact text, case included). Channels are only
// ever added, and live as long as the table.
//
// Lookups take no lock: the table is an open-addressing hash table published through an atomic
// pointer; adding takes the table's lock, fills a free slot (a lookup sees the new channel or not
// yet) or, past half full, publishes a table twice the size. Replaced tables stay until the
// table ends, since a lookup may still be reading one; together they hold fewer slots than the
// current table.
#pragma once

#include <atomic>
#include <cstddef>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "runtime/subscribe_channel.h"

namespace utils {

class subscribeChannelTable {
 public:
  explicit subscribeChannelTable(std::shared_ptr<const SubscriberHubState> hub);
  subscribeChannelTable(const subscribeChannelTable&) = delete;
  subscribeChannelTable& operator=(const subscribeChannelTable&) = delete;

  // The channel of id; null when there is none. It stays valid while the table lives.
  subscribeChannel* Find(const std::string& id) const;
  // The channel of id, made when there is none.
  subscribeChannel& FindOrAdd(const std::string& id);
  std::vector<subscribeChannelRef> All() const;  // in the order they were made
  int Count() const { return count_.load(std::memory_order_relaxed); }

 private:
  struct Slot {
    std::atomic<subscribeChannel*> ch{nullptr};
  };
  struct Table {
    explicit Table(size_t size) : mask(size - 1), slots(std::make_unique<Slot[]>(size)) {}
    const size_t mask;
    const std::unique_ptr<Slot[]> slots;
  };

  static subscribeChannel* FindIn(const Table& t, size_t hash, const std::string& id);
  static void PlaceIn(Table& t, subscribeChannel* ch);

  const std::shared_ptr<const SubscriberHubState> hub_;  // handed to every channel
  std::atomic<Table*> table_;
  std::atomic<int> count_{0};
  mutable std::mutex mu_;                     // guards the fields below and every change of a table
  std::vector<std::unique_ptr<Table>> tables_;  // every table made, the current one last
  std::vector<subscribeChannelRef> channels_;
};

}  // namespace utils
