// TWSlotList: one slot of a time wheel, an intrusive first-in-first-out list of task records.
// The links live in the records themselves, so filing a record allocates nothing and unlinking
// it is constant time. While filed, a record is held by the list (through its own filed_
// handle); Remove hands that reference back. A record is in at most one list at a time.
//
// No lock: the wheel serialises access. Destroying a list unlinks what it still holds.
#pragma once

#include <utility>

#include "runtime/wheel/tw_task_rec.h"

namespace utils {

class TWSlotList {
 public:
  TWSlotList() = default;
  TWSlotList(TWSlotList&& other) noexcept { Swap(other); }
  TWSlotList& operator=(TWSlotList&& other) noexcept {
    TWSlotList(std::move(other)).Swap(*this);
    return *this;
  }
  ~TWSlotList() { Clear(); }

  TWTaskRec* First() const { return head_; }
  static TWTaskRec* Next(const TWTaskRec* rec) { return rec->next_; }
  bool Empty() const { return head_ == nullptr; }

  // Links rec at the tail, taking over the reference. rec must not be filed in any list.
  void Append(TWTaskRecRef&& rec) {
    TWTaskRec* r = rec.get();
    r->filed_ = std::move(rec);
    r->prev_ = tail_;
    r->next_ = nullptr;
    (tail_ ? tail_->next_ : head_) = r;
    tail_ = r;
  }

  // Unlinks rec, which must be filed in this list, and hands over the list's reference.
  TWTaskRecRef Remove(TWTaskRec* rec) {
    (rec->prev_ ? rec->prev_->next_ : head_) = rec->next_;
    (rec->next_ ? rec->next_->prev_ : tail_) = rec->prev_;
    rec->prev_ = rec->next_ = nullptr;
    return std::move(rec->filed_);
  }

  // Unlinks every record for which match(rec) is true; onRemove gets each one's reference.
  template <class Match, class OnRemove>
  void RemoveIf(Match&& match, OnRemove&& onRemove) {
    for (TWTaskRec* rec = head_; rec;) {
      TWTaskRec* next = rec->next_;
      if (match(*rec)) onRemove(Remove(rec));
      rec = next;
    }
  }

  void Clear() {
    while (head_) Remove(head_);
  }

 private:
  void Swap(TWSlotList& other) noexcept {
    std::swap(head_, other.head_);
    std::swap(tail_, other.tail_);
  }

  TWTaskRec* head_ = nullptr;  // not owning: each filed record holds itself through filed_
  TWTaskRec* tail_ = nullptr;
};

}  // namespace utils
