// DLinklist<T>: a doubly linked list between two fixed sentinel nodes (the head, tag 255, and the
// tail, tag 254) with a cursor for stepping. Real nodes carry tag 0. The sentinels are never
// removed and never returned by the list's operations, which return null instead; only Next()
// of the last real node yields the tail sentinel. Count() is the number of real nodes.
//
// Nodes are shared handles (DLinkNodeRef). While a node is linked the list holds it; a caller may
// keep its own handle to remove the node later. A node belongs to at most one list at a time:
// linking a node that is already linked is refused, and Remove refuses a node that is not linked
// into this list, so removing a node twice is harmless.
//
// Nodes can come from DLinkNodePool<T>, the process-wide pool of free nodes for T, so that busy
// queues do not allocate per item. A node's poolflag tells its state: 0 made directly (never
// pooled), 1 taken from the pool and in use, 2 in the pool. release2Pool returns a node to the
// pool only from state 1, with a compare-and-swap, and only when the caller's handle is the last
// one; so a node released twice enters the pool at most once and the pool never hands a node to
// a second user while the first still holds it.
//
// T must be default-constructible and movable (a pooled node's value is reset to T{}).
// DLinklist has no lock: its owner serialises access. DLinkNodePool is safe from any thread.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include "foundation/core/no_destructor.h"

namespace utils {

template <class T>
class DLinklist;
template <class T>
class DLinkNode;
template <class T>
using DLinkNodeRef = std::shared_ptr<DLinkNode<T>>;
template <class T>
void release2Pool(DLinkNodeRef<T> node);

inline constexpr uint8_t kDLinkHeadTag = 255;
inline constexpr uint8_t kDLinkTailTag = 254;

inline constexpr int32_t kNodeDirect = 0;  // made directly, never pooled
inline constexpr int32_t kNodeInUse = 1;   // taken from the pool and in use
inline constexpr int32_t kNodeInPool = 2;  // in the pool

template <class T>
class DLinkNodePool;

template <class T>
class DLinkNode {
 public:
  DLinkNode() = default;
  explicit DLinkNode(T value) : Value(std::move(value)) {}
  DLinkNode(const DLinkNode&) = delete;
  DLinkNode& operator=(const DLinkNode&) = delete;

  T Value{};

  uint8_t tag() const { return tag_; }
  // The list the node was last linked into (identity only; kept after removal).
  const DLinklist<T>* owner() const { return owner_; }
  bool Linked() const { return next_ != nullptr || pre_ != nullptr; }
  int32_t poolflag() const { return poolflag_.load(std::memory_order_acquire); }
  // The next node: a real node, the tail sentinel after the last real node, or null when the
  // node is not linked.
  DLinkNodeRef<T> Next() const { return next_; }

 private:
  friend class DLinklist<T>;
  friend class DLinkNodePool<T>;
  friend void release2Pool<T>(DLinkNodeRef<T> node);

  uint8_t tag_ = 0;
  const DLinklist<T>* owner_ = nullptr;
  DLinkNode* pre_ = nullptr;  // not owning: the predecessor owns this node through next_
  DLinkNodeRef<T> next_;
  std::atomic<int32_t> poolflag_{kNodeDirect};
};

template <class T>
class DLinkNodePool {
 public:
  // Free nodes kept at most; a node released beyond that is simply freed.
  static constexpr size_t kMaxFree = 4096;

  static DLinkNodePool& Instance() {
    static NoDestructor<DLinkNodePool> pool;
    return *pool;
  }

  // A free node, or a new one when there is none, marked in use (poolflag 1).
  DLinkNodeRef<T> Get() {
    DLinkNodeRef<T> node;
    {
      std::lock_guard<std::mutex> lock(mu_);
      if (!free_.empty()) {
        node = std::move(free_.back());
        free_.pop_back();
      }
    }
    if (!node) node = std::make_shared<DLinkNode<T>>();
    node->poolflag_.store(kNodeInUse, std::memory_order_release);
    return node;
  }

  size_t FreeCount() {
    std::lock_guard<std::mutex> lock(mu_);
    return free_.size();
  }

 private:
  friend void release2Pool<T>(DLinkNodeRef<T> node);

  void Put(DLinkNodeRef<T> node) {
    std::lock_guard<std::mutex> lock(mu_);
    if (free_.size() < kMaxFree) free_.push_back(std::move(node));
  }

  std::mutex mu_;
  std::vector<DLinkNodeRef<T>> free_;
};

// Returns a node taken from the pool back to it (see the header comment). Pass the handle by
// moving it in; a node that is linked, made directly, already pooled or still held elsewhere
// is left alone and freed with its last handle.
template <class T>
void release2Pool(DLinkNodeRef<T> node) {
  // With the only handle, no other thread can reach the node any more. Earlier holders handed
  // it over through their owner's synchronisation (a queue's lock), which orders their uses
  // before the reset below.
  if (!node || node->Linked() || node.use_count() != 1) return;
  int32_t expected = kNodeInUse;
  if (!node->poolflag_.compare_exchange_strong(expected, kNodeInPool, std::memory_order_acq_rel)) return;
  node->Value = T{};  // a pooled node must not keep its last item alive
  DLinkNodePool<T>::Instance().Put(std::move(node));
}

template <class T>
class DLinklist {
 public:
  DLinklist() : head_(std::make_shared<DLinkNode<T>>()), tail_(std::make_shared<DLinkNode<T>>()) {
    head_->tag_ = kDLinkHeadTag;
    tail_->tag_ = kDLinkTailTag;
    head_->owner_ = tail_->owner_ = this;
    head_->next_ = tail_;
    tail_->pre_ = head_.get();
    cursor_ = head_.get();
  }
  DLinklist(const DLinklist&) = delete;
  DLinklist& operator=(const DLinklist&) = delete;

  // Unlinks every node one by one, so that a long list is not freed by deep recursion and nodes
  // still held elsewhere come out unlinked.
  ~DLinklist() {
    DLinkNodeRef<T> node = std::move(head_->next_);
    while (node && node != tail_) {
      DLinkNodeRef<T> next = std::move(node->next_);
      node->pre_ = nullptr;
      node = std::move(next);
    }
    tail_->pre_ = nullptr;
  }

  // Link node right after the head / right before the tail. False (nothing changes) for a null
  // node, a sentinel, or a node that is already linked into some list.
  bool InsertToFirst(const DLinkNodeRef<T>& node) {
    if (!Linkable(node)) return false;
    LinkAfter(head_.get(), node);
    return true;
  }
  bool Append(const DLinkNodeRef<T>& node) {
    if (!Linkable(node)) return false;
    LinkAfter(tail_->pre_, node);
    return true;
  }
  // Appends a new node (poolflag 0) holding value and returns it.
  DLinkNodeRef<T> AppendValue(T value) {
    auto node = std::make_shared<DLinkNode<T>>(std::move(value));
    LinkAfter(tail_->pre_, node);
    return node;
  }

  // Unlinks node; false (nothing changes) when the list is empty, the node is not linked, or it
  // belongs to another list. A cursor on the node moves to its successor.
  bool Remove(DLinkNodeRef<T> node) {  // by value: the argument may alias a link of the list
    if (cnt_ == 0 || !node || node->tag_ != 0 || node->next_ == nullptr || node->pre_ == nullptr ||
        node->owner_ != this) {
      return false;
    }
    if (cursor_ == node.get()) cursor_ = node->next_.get();
    DLinkNode<T>* pre = node->pre_;
    node->next_->pre_ = pre;
    pre->next_ = std::move(node->next_);
    node->pre_ = nullptr;
    --cnt_;
    return true;
  }
  DLinkNodeRef<T> RemoveFirst() { return RemoveReal(head_->next_); }
  DLinkNodeRef<T> RemoveLast() { return RemoveReal(RefOf(tail_->pre_)); }

  DLinkNodeRef<T> First() const { return cnt_ == 0 ? nullptr : head_->next_; }
  int32_t Count() const { return cnt_; }

  // Cursor to the first (last) real node, which is returned; when empty the cursor goes to the
  // head (tail) and null is returned.
  DLinkNodeRef<T> SeekFirst() {
    if (cnt_ == 0) return Park(head_.get());
    cursor_ = head_->next_.get();
    return head_->next_;
  }
  DLinkNodeRef<T> SeekLast() {
    if (cnt_ == 0) return Park(tail_.get());
    cursor_ = tail_->pre_;
    return RefOf(cursor_);
  }
  // Cursor one node toward the tail (head), returning that node; a step onto (or from) the
  // sentinel leaves the cursor on it and returns null.
  DLinkNodeRef<T> FetchNext() {
    if (cursor_ == tail_.get() || cursor_->next_ == tail_) return Park(tail_.get());
    cursor_ = cursor_->next_.get();
    return RefOf(cursor_);
  }
  DLinkNodeRef<T> FetchPre() {
    if (cursor_ == head_.get() || cursor_->pre_ == head_.get()) return Park(head_.get());
    cursor_ = cursor_->pre_;
    return RefOf(cursor_);
  }

  std::vector<T> List() const {
    std::vector<T> values;
    values.reserve(static_cast<size_t>(cnt_));
    for (auto* n = head_->next_.get(); n != tail_.get(); n = n->next_.get()) values.push_back(n->Value);
    return values;
  }
  std::vector<DLinkNodeRef<T>> Nodes() const {
    std::vector<DLinkNodeRef<T>> nodes;
    nodes.reserve(static_cast<size_t>(cnt_));
    for (auto n = head_->next_; n != tail_; n = n->next_) nodes.push_back(n);
    return nodes;
  }

  // Calls fn(value) for every value head to tail (a false result does not stop the walk) and
  // returns how many calls returned true.
  template <class Fn>
  int Range(Fn&& fn) {
    int hits = 0;
    for (DLinkNodeRef<T> n = head_->next_; n && n != tail_;) {
      DLinkNodeRef<T> next = n->next_;
      if (fn(n->Value)) ++hits;
      n = std::move(next);
    }
    return hits;
  }

  // Calls fn(index, value, remove) for every node head to tail; when fn sets remove the node is
  // removed and handed to onRemove(node); a false result stops the walk. Returns the index of the
  // node whose call returned false, or the number of nodes visited when the walk ran to the end.
  // fn may remove the node it is given, not others.
  template <class Fn, class OnRemove>
  int RangeEx(Fn&& fn, OnRemove&& onRemove) {
    int i = 0;
    for (DLinkNodeRef<T> n = head_->next_; n && n != tail_; ++i) {
      bool remove = false;
      const bool go_on = fn(i, n->Value, remove);
      DLinkNodeRef<T> next = n->next_;
      if (remove && Remove(n)) onRemove(std::move(n));
      if (!go_on) return i;
      n = std::move(next);
    }
    return i;
  }
  template <class Fn>
  int RangeEx(Fn&& fn) {
    return RangeEx(std::forward<Fn>(fn), [](DLinkNodeRef<T>) {});
  }

 private:
  bool Linkable(const DLinkNodeRef<T>& node) const { return node && node->tag_ == 0 && !node->Linked(); }

  void LinkAfter(DLinkNode<T>* prev, const DLinkNodeRef<T>& node) {
    node->owner_ = this;
    node->pre_ = prev;
    node->next_ = std::move(prev->next_);
    node->next_->pre_ = node.get();
    prev->next_ = node;
    ++cnt_;
  }

  DLinkNodeRef<T> RemoveReal(DLinkNodeRef<T> node) {
    if (cnt_ == 0) return nullptr;
    Remove(node);
    return node;
  }

  // The shared handle of a linked node or a sentinel.
  DLinkNodeRef<T> RefOf(DLinkNode<T>* n) const { return n == head_.get() ? head_ : n->pre_->next_; }

  std::nullptr_t Park(DLinkNode<T>* sentinel) {
    cursor_ = sentinel;
    return nullptr;
  }

  DLinkNodeRef<T> head_;  // the fixed head sentinel
  DLinkNodeRef<T> tail_;  // the fixed tail sentinel
  DLinkNode<T>* cursor_;  // a linked real node or a sentinel
  int32_t cnt_ = 0;
};

template <class T>
std::unique_ptr<DLinklist<T>> NewDlinklist() {
  return std::make_unique<DLinklist<T>>();
}

}  // namespace utils
