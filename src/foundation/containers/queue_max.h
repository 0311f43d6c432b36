// QueueMax<T>: a first-in-first-out queue that holds at most max_queue_size items and drops its
// oldest item to make room (a negative maximum, the default, means unbounded). Every item that
// leaves the queue, dropped or popped or removed by Range, is reported to OnRemoveFunc when set.
// A maximum of 0 keeps one item (each push replaces it); lowering the maximum below the current
// count stops growth but does not shrink the queue.
//
// No lock: one thread at a time, or under its owner's lock.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

#include "foundation/containers/dlinklist.h"

namespace utils {

template <class T>
class QueueMax {
 public:
  std::function<void(QueueMax&, const T&)> OnRemoveFunc;

  QueueMax& ConfigMaxQueueSize(int n) {
    max_queue_size_ = n;
    return *this;
  }
  int32_t Count() const { return dlist_.Count(); }

  // Appends value; when the queue is full, the oldest item is dropped first (at most one).
  void Push(T value) {
    DLinkNodeRef<T> node = DLinkNodePool<T>::Instance().Get();
    node->Value = std::move(value);
    if (max_queue_size_ >= 0 && dlist_.Count() >= max_queue_size_) {
      if (DLinkNodeRef<T> oldest = dlist_.RemoveFirst()) Discard(std::move(oldest));
    }
    dlist_.Append(node);
  }

  // The oldest item, removed (and reported); nullopt when empty.
  std::optional<T> Pop() {
    DLinkNodeRef<T> node = dlist_.RemoveFirst();
    if (!node) return std::nullopt;
    std::optional<T> value(std::move(node->Value));
    if (OnRemoveFunc) OnRemoveFunc(*this, *value);
    release2Pool(std::move(node));
    return value;
  }

  // The oldest item, left queued; the cursor moves to it (to the head when empty).
  std::optional<T> Peek() { return ValueOf(dlist_.SeekFirst()); }
  // The newest item; the cursor moves to it (to the tail when empty).
  std::optional<T> FetchLast() { return ValueOf(dlist_.SeekLast()); }
  // The item one step from the cursor toward the oldest; nullopt at the head.
  std::optional<T> FetchPre() { return ValueOf(dlist_.FetchPre()); }

  // True when the newest n items match pairwise: match(older, newer) for each adjacent pair,
  // walking from the newest toward the oldest and stopping at the first mismatch. False when
  // fewer than n items are queued or n <= 1. The cursor stays on the oldest item visited.
  template <class Match>
  bool CheckMatchN(int n, Match&& match) {
    if (dlist_.Count() < n) return false;
    DLinkNodeRef<T> newer = dlist_.SeekLast();
    bool matched = false;
    for (int step = 1; step < n; ++step) {
      DLinkNodeRef<T> older = dlist_.FetchPre();
      matched = match(older->Value, newer->Value);
      if (!matched) break;
      newer = std::move(older);
    }
    return matched;
  }

  std::vector<T> PeekAll() const { return dlist_.List(); }   // oldest first
  std::vector<T> PeekLast() const { return dlist_.List(); }  // the same: oldest first

  // RangeEx over the items, oldest first; removed items are reported to OnRemoveFunc.
  template <class Fn>
  int Range(Fn&& fn) {
    return dlist_.RangeEx(std::forward<Fn>(fn), [this](DLinkNodeRef<T> node) { Discard(std::move(node)); });
  }

 private:
  static std::optional<T> ValueOf(const DLinkNodeRef<T>& node) {
    if (!node) return std::nullopt;
    return node->Value;
  }

  void Discard(DLinkNodeRef<T> node) {
    if (OnRemoveFunc) OnRemoveFunc(*this, node->Value);
    release2Pool(std::move(node));
  }

  DLinklist<T> dlist_;
  int max_queue_size_ = -1;
};

}  // namespace utils
