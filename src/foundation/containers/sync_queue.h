// SyncQueue<T>: a first-in-first-out queue under a reader/writer lock, safe from any thread.
// Items travel in nodes of the process-wide node pool, so a busy queue does not allocate per
// item. Callbacks (PopTaskArgMaxFunc, Range) run without the lock held, so they may use the
// queue themselves. The queue is unbounded; users that take outside input bound it themselves.
#pragma once

#include <cstdint>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <utility>
#include <vector>

#include "foundation/containers/dlinklist.h"

namespace utils {

template <class T>
class SyncQueue {
 public:
  void Push(T value) {
    DLinkNodeRef<T> node = DLinkNodePool<T>::Instance().Get();
    node->Value = std::move(value);
    std::unique_lock lock(lock_);
    dlist_.Append(node);
  }

  // The oldest item, removed; nullopt when the queue is empty.
  std::optional<T> Pop() {
    DLinkNodeRef<T> node;
    {
      std::unique_lock lock(lock_);
      node = dlist_.RemoveFirst();
    }
    if (!node) return std::nullopt;
    std::optional<T> value(std::move(node->Value));
    release2Pool(std::move(node));
    return value;
  }

  int32_t Count() const {
    std::shared_lock lock(lock_);
    return dlist_.Count();
  }

  // Pops up to max items one at a time and calls fn(item) with each; stops when the queue is
  // empty or fn returns false. Returns the number popped (the one fn refused included).
  template <class Fn>
  int PopTaskArgMaxFunc(int max, Fn&& fn) {
    int popped = 0;
    while (popped < max) {
      std::optional<T> value = Pop();
      if (!value) break;
      ++popped;
      if (!fn(std::move(*value))) break;
    }
    return popped;
  }

  // Calls fn(index, item, remove) for a snapshot of the queued items in order, without the lock;
  // an item for which fn sets remove is taken out of the queue when it is still queued. A false
  // result stops the walk.
  template <class Fn>
  void Range(Fn&& fn) {
    std::vector<DLinkNodeRef<T>> snapshot;
    std::vector<T> values;
    {
      std::shared_lock lock(lock_);
      snapshot = dlist_.Nodes();
      values = dlist_.List();
    }
    for (size_t j = 0; j < snapshot.size(); ++j) {
      bool remove = false;
      const bool go_on = fn(static_cast<int>(j), values[j], remove);
      if (remove) {
        bool removed;
        {
          std::unique_lock lock(lock_);
          // The snapshot's handle keeps the node from being reused, so a node that is still
          // linked here is still this item.
          removed = dlist_.Remove(snapshot[j]);
        }
        if (removed) release2Pool(std::move(snapshot[j]));
      }
      if (!go_on) break;
    }
  }

 private:
  mutable std::shared_mutex lock_;
  DLinklist<T> dlist_;
};

}  // namespace utils
