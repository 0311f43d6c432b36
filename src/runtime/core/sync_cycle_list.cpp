#include "runtime/core/sync_cycle_list.h"

namespace utils {

void SyncCycleList::PushEntry(Entry entry) {
  DLinkNodeRef<Entry> node = DLinkNodePool<Entry>::Instance().Get();
  node->Value = std::move(entry);
  int32_t limit;
  {
    std::unique_lock lock(lock_);
    dlist_.Append(node);
    limit = max_size_;
  }
  if (limit <= 0) return;
  // Each removal takes the lock on its own, so the event sees every dropped entry, oldest first.
  while (Count() > limit) {
    if (!RemoveFirst()) break;
  }
}

std::optional<SyncCycleList::Entry> SyncCycleList::PeekFirst() const {
  std::shared_lock lock(lock_);
  DLinkNodeRef<Entry> first = dlist_.First();
  if (!first) return std::nullopt;
  return first->Value;
}

std::optional<SyncCycleList::Entry> SyncCycleList::RemoveFirst() {
  DLinkNodeRef<Entry> node;
  {
    std::unique_lock lock(lock_);
    node = dlist_.RemoveFirst();
  }
  if (!node) return std::nullopt;
  Entry entry = std::move(node->Value);
  release2Pool(std::move(node));
  if (OnRemoveEvent) OnRemoveEvent(entry);
  return entry;
}

std::vector<SyncCycleList::Entry> SyncCycleList::Snapshot() const {
  std::shared_lock lock(lock_);
  return dlist_.List();
}

int SyncCycleList::Range(const RangeFunc& fn) const {
  int calls = 0;
  for (const Entry& e : Snapshot()) {
    ++calls;
    if (!fn(e)) break;
  }
  return calls;
}

int SyncCycleList::RangeDesc(const RangeFunc& fn) const {
  const std::vector<Entry> snapshot = Snapshot();
  int calls = 0;
  for (auto it = snapshot.rbegin(); it != snapshot.rend(); ++it) {
    ++calls;
    if (!fn(*it)) break;
  }
  return calls;
}

int SyncCycleList::Clear() {
  int removed = 0;
  while (RemoveFirst()) ++removed;
  return removed;
}

int32_t SyncCycleList::Count() const {
  std::shared_lock lock(lock_);
  return dlist_.Count();
}

SyncCycleList& SyncCycleList::ConfigMaxSize(int32_t limit) {
  std::unique_lock lock(lock_);
  max_size_ = limit;
  return *this;
}

}  // namespace utils
