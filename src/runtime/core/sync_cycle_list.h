// SyncCycleList: a bounded list of entries (each entry the values of one Push) under a
// reader/writer lock, safe from any thread. Once it holds more than max_size entries (0 or less:
// unbounded) it drops the oldest ones, reporting each dropped entry to OnRemoveEvent. Walks take
// a snapshot under the read lock and call their function without any lock, so callbacks may use
// the list. The host's change log (limit 1024) and the pool's per-group debug trace (limit 20)
// are such lists.
#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <utility>
#include <vector>

#include "foundation/containers/dlinklist.h"
#include "foundation/variant/variant.h"

namespace utils {

class SyncCycleList {
 public:
  using Entry = VariantList;
  using RangeFunc = std::function<bool(const Entry&)>;

  // Called with the values of every entry that leaves the list through RemoveFirst (trimming and
  // Clear included). Set it before the list is shared.
  std::function<void(const Entry&)> OnRemoveEvent;

  template <class... Args>
  void Push(const Args&... values) {
    PushEntry(Entry{Variant(values)...});
  }
  void PushEntry(Entry entry);

  std::optional<Entry> PeekFirst() const;
  std::optional<Entry> RemoveFirst();

  // Oldest to newest (RangeDesc: newest to oldest), stopping after the first call answering
  // false; returns the number of calls made.
  int Range(const RangeFunc& fn) const;
  int RangeDesc(const RangeFunc& fn) const;

  int Clear();  // RemoveFirst until empty; the number removed
  int32_t Count() const;
  SyncCycleList& ConfigMaxSize(int32_t limit);  // applies from the next push

 private:
  std::vector<Entry> Snapshot() const;

  mutable std::shared_mutex lock_;
  DLinklist<Entry> dlist_;   // oldest first; guarded by lock_
  int32_t max_size_ = 1024;  // guarded by lock_
};

}  // namespace utils
