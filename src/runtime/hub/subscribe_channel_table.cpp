#include "runtime/hub/subscribe_channel_table.h"

#include <algorithm>

#include "foundation/core/locked_field.h"
#include "runtime/hub/subscribe_channel_id.h"

namespace utils {
namespace {

constexpr size_t kFirstSize = 16;

// The smallest table of at least kFirstSize slots that holds live channels at most half full.
size_t SizeFor(size_t live) {
  size_t size = kFirstSize;
  while ((live + 1) * 2 > size) size *= 2;
  return size;
}

}  // namespace

subscribeChannel* subscribeChannelTable::Tombstone() {
  alignas(subscribeChannel) static char mark;  // an address that no channel has
  return reinterpret_cast<subscribeChannel*>(&mark);
}

subscribeChannelTable::subscribeChannelTable(std::shared_ptr<const SubscriberHubState> hub)
    : hub_(std::move(hub)), current_(std::make_unique<Table>(kFirstSize)) {
  table_.store(current_.get(), std::memory_order_release);
}

subscribeChannelTable::~subscribeChannelTable() = default;

subscribeChannel* subscribeChannelTable::FindHeld(const std::string& id, HubReadFrame& frame) const {
  hub_readers::Frame& f = frame.frame();
  const size_t hash = channel_id::Hash(id);
  for (;;) {
    // The table first: while the frame holds it, no writer frees it.
    const Table* t = table_.load(std::memory_order_acquire);
    f.list.store(t, hub_readers::kPublish);
    hub_readers::LightFence();
    if (table_.load(hub_readers::kCheck) != t) continue;
    bool stale = false;
    for (size_t i = hash & t->mask;; i = (i + 1) & t->mask) {
      subscribeChannel* ch = t->slots[i].ch.load(std::memory_order_acquire);
      if (ch == nullptr) {
        f.list.store(nullptr, std::memory_order_release);
        return nullptr;
      }
      if (ch == Tombstone()) continue;
      // Held before it is read: a writer that dropped it meanwhile sees the hold, or this
      // thread sees the tombstone (or the new table) and starts over.
      f.entry.store(ch, hub_readers::kPublish);
      hub_readers::LightFence();
      if (table_.load(hub_readers::kCheck) != t || t->slots[i].ch.load(hub_readers::kCheck) != ch) {
        stale = true;
        break;
      }
      if (ch->Hash() == hash && channel_id::Equal(ch->Id(), id)) {
        f.list.store(nullptr, std::memory_order_release);
        return ch;
      }
    }
    if (stale) continue;
  }
}

subscribeChannel* subscribeChannelTable::FindLocked(const std::string& id) const {
  const Table& t = *current_;
  const size_t hash = channel_id::Hash(id);
  for (size_t i = hash & t.mask;; i = (i + 1) & t.mask) {
    subscribeChannel* ch = t.slots[i].ch.load(std::memory_order_relaxed);
    if (ch == nullptr) return nullptr;
    if (ch != Tombstone() && ch->Hash() == hash && channel_id::Equal(ch->Id(), id)) return ch;
  }
}

subscribeChannelTable::Slot* subscribeChannelTable::SlotOf(const Table& t, const subscribeChannel* ch) {
  for (size_t i = ch->Hash() & t.mask;; i = (i + 1) & t.mask) {
    subscribeChannel* at = t.slots[i].ch.load(std::memory_order_relaxed);
    if (at == ch) return &t.slots[i];
    if (at == nullptr) return nullptr;
  }
}

subscribeChannel& subscribeChannelTable::FindOrAddLocked(const std::string& id) {
  if (subscribeChannel* ch = FindLocked(id)) return *ch;
  auto made = std::make_shared<subscribeChannel>(id, hub_);
  if ((current_->used + 1) * 2 > current_->mask + 1) RebuildLocked(channels_.size() + 1);
  Table& t = *current_;
  size_t i = made->Hash() & t.mask;
  for (;; i = (i + 1) & t.mask) {
    subscribeChannel* at = t.slots[i].ch.load(std::memory_order_relaxed);
    if (at == nullptr || at == Tombstone()) break;
  }
  if (t.slots[i].ch.load(std::memory_order_relaxed) == nullptr) ++t.used;
  t.slots[i].ch.store(made.get(), std::memory_order_release);
  channels_.push_back(made);
  count_.store(static_cast<int>(channels_.size()), std::memory_order_relaxed);
  return *made;
}

void subscribeChannelTable::DropLocked(subscribeChannel& ch) {
  if (Slot* slot = SlotOf(*current_, &ch)) slot->ch.store(Tombstone(), hub_readers::kChange);
  auto it = std::find_if(channels_.begin(), channels_.end(), [&](const subscribeChannelRef& c) { return c.get() == &ch; });
  if (it == channels_.end()) return;
  retired_.channels.push_back(std::move(*it));
  channels_.erase(it);
  count_.store(static_cast<int>(channels_.size()), std::memory_order_relaxed);
}

void subscribeChannelTable::RebuildLocked(size_t live) {
  auto next = std::make_unique<Table>(SizeFor(live));
  for (const auto& ch : channels_) {
    size_t i = ch->Hash() & next->mask;
    while (next->slots[i].ch.load(std::memory_order_relaxed) != nullptr) i = (i + 1) & next->mask;
    next->slots[i].ch.store(ch.get(), std::memory_order_relaxed);
    ++next->used;
  }
  table_.store(next.get(), hub_readers::kChange);
  retired_.tables.push_back(std::exchange(current_, std::move(next)));
}

void subscribeChannelTable::ReclaimLocked(Retired& dead) {
  // Tombstones past a quarter of a table that holds few channels: rebuilt smaller, so a table
  // that once held many channels gives its slots back too.
  if (current_->used > channels_.size() * 2 && current_->mask + 1 > SizeFor(channels_.size())) {
    RebuildLocked(channels_.size());
  }
  if (retired_.channels.empty() && retired_.tables.empty()) return;
  hub_readers::HeavyFence();
  const auto held = [](const void* p) { return hub_readers::AnyFrameHolds(p, false); };
  auto ch_gone = std::stable_partition(retired_.channels.begin(), retired_.channels.end(),
                                       [&](const subscribeChannelRef& c) { return held(c.get()); });
  std::move(ch_gone, retired_.channels.end(), std::back_inserter(dead.channels));
  retired_.channels.erase(ch_gone, retired_.channels.end());
  auto t_gone = std::stable_partition(retired_.tables.begin(), retired_.tables.end(),
                                      [&](const std::unique_ptr<Table>& t) { return held(t.get()); });
  std::move(t_gone, retired_.tables.end(), std::back_inserter(dead.tables));
  retired_.tables.erase(t_gone, retired_.tables.end());
}

subscribeChannelRef subscribeChannelTable::Find(const std::string& id) const {
  std::lock_guard lock(mu_);
  subscribeChannel* ch = FindLocked(id);
  return ch ? ch->shared_from_this() : nullptr;
}

std::vector<subscribeChannelRef> subscribeChannelTable::All() const { return ReadLocked(mu_, channels_); }

}  // namespace utils
