#include "runtime/subscribe_channel_table.h"

#include "runtime/subscribe_channel_id.h"

namespace utils {
namespace {

constexpr size_t kFirstSize = 16;

}  // namespace

subscribeChannelTable::subscribeChannelTable(std::shared_ptr<const SubscriberHubState> hub) : hub_(std::move(hub)) {
  tables_.push_back(std::make_unique<Table>(kFirstSize));
  table_.store(tables_.back().get(), std::memory_order_release);
}

subscribeChannel* subscribeChannelTable::FindIn(const Table& t, size_t hash, const std::string& id) {
  for (size_t i = hash & t.mask;; i = (i + 1) & t.mask) {
    subscribeChannel* ch = t.slots[i].ch.load(std::memory_order_acquire);
    if (ch == nullptr) return nullptr;
    if (ch->Hash() == hash && channel_id::Equal(ch->Id(), id)) return ch;
  }
}

void subscribeChannelTable::PlaceIn(Table& t, subscribeChannel* ch) {
  size_t i = ch->Hash() & t.mask;
  while (t.slots[i].ch.load(std::memory_order_relaxed) != nullptr) i = (i + 1) & t.mask;
  t.slots[i].ch.store(ch, std::memory_order_release);
}

subscribeChannel* subscribeChannelTable::Find(const std::string& id) const {
  return FindIn(*table_.load(std::memory_order_acquire), channel_id::Hash(id), id);
}

subscribeChannel& subscribeChannelTable::FindOrAdd(const std::string& id) {
  if (subscribeChannel* ch = Find(id)) return *ch;
  auto made = std::make_shared<subscribeChannel>(id, hub_);
  std::lock_guard lock(mu_);
  Table* t = table_.load(std::memory_order_relaxed);
  if (subscribeChannel* ch = FindIn(*t, made->Hash(), id)) return *ch;
  if ((channels_.size() + 1) * 2 > t->mask + 1) {
    auto bigger = std::make_unique<Table>((t->mask + 1) * 2);
    for (const auto& ch : channels_) PlaceIn(*bigger, ch.get());
    t = bigger.get();
    tables_.push_back(std::move(bigger));
    table_.store(t, std::memory_order_release);
  }
  PlaceIn(*t, made.get());
  channels_.push_back(made);
  count_.store(static_cast<int>(channels_.size()), std::memory_order_relaxed);
  return *made;
}

std::vector<subscribeChannelRef> subscribeChannelTable::All() const {
  std::lock_guard lock(mu_);
  return channels_;
}

}  // namespace utils
