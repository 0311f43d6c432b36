#include "runtime/hub/subscribe_entry.h"

#include <condition_variable>
#include <cstdint>

namespace utils {
namespace {

// What Retire waits on: a lock and condition shared by the entries whose address falls on it,
// rather than a pair in each entry (88 bytes a subscription). A wake-up meant for another entry
// of the stripe only makes its waiter look at the frames again.
struct WaitStripe {
  std::mutex mu;
  std::condition_variable cv;
};

WaitStripe& StripeOf(const void* entry) {
  static constexpr size_t kStripes = 64;
  static WaitStripe* const stripes = new WaitStripe[kStripes];  // never destroyed: threads may wait at exit
  return stripes[(reinterpret_cast<uintptr_t>(entry) >> 4) % kStripes];
}

}  // namespace

std::shared_ptr<SubscriberQueue> SubscriberHubState::QueueOf(const Variant& id) const {
  std::lock_guard lock(queues_mu_);
  std::weak_ptr<SubscriberQueue>& slot = queues_[id];
  if (auto queue = slot.lock()) return queue;
  auto queue = std::make_shared<SubscriberQueue>(id, shared_from_this());
  slot = queue;
  return queue;
}

void SubscriberHubState::Forget(const Variant& id) const {
  std::lock_guard lock(queues_mu_);
  const auto it = queues_.find(id);
  // A queue made for the id after this one went keeps its slot.
  if (it != queues_.end() && it->second.expired()) queues_.erase(it);
}

SubscriberQueue::~SubscriberQueue() {
  hub_->Forget(id_);
  // No delivery waits in the group any more (each holds its entry, which holds this queue): it
  // goes now, or when a drain under way ends. A queue made for the id meanwhile posts to a
  // fresh group once this one has gone, never to one that is dropped under it.
  if (const auto pool = hub_->pool.lock()) pool->ReleaseGroup(group_.key());
}

bool SubscriberQueue::TakeQueuedBytes(int64_t n) {
  int64_t queued = queued_bytes_.load(std::memory_order_relaxed);
  do {
    if (queued > 0 && queued + n > kMaxQueuedBytes) return false;
  } while (!queued_bytes_.compare_exchange_weak(queued, queued + n, std::memory_order_relaxed));
  return true;
}

bool SubscriberQueue::TakeQueuedSlot(int32_t limit) {
  if (queued_n_.fetch_add(1, std::memory_order_relaxed) < limit) return true;
  queued_n_.fetch_sub(1, std::memory_order_relaxed);
  return false;
}

void SubscriberEntry::WakeWaiters() {
  WaitStripe& stripe = StripeOf(this);
  std::lock_guard lock(stripe.mu);
  stripe.cv.notify_all();
}

bool SubscriberEntry::Busy() const { return hub_readers::AnyFrameHolds(this, false); }

void SubscriberEntry::Retire(bool wait) {
  retired_.store(true, hub_readers::kChange);
  if (!wait) return;
  waiters_.fetch_add(1, std::memory_order_seq_cst);
  {
    WaitStripe& stripe = StripeOf(this);
    std::unique_lock lock(stripe.mu);
    for (;;) {
      hub_readers::HeavyFence();
      if (!hub_readers::AnyFrameHolds(this, true)) break;
      stripe.cv.wait(lock);
    }
  }
  waiters_.fetch_sub(1, std::memory_order_relaxed);
  if (replaced_) {
    for (const auto& earlier : *replaced_) earlier->Retire(true);
  }
}

void SubscriberEntry::TakeOver(const std::shared_ptr<SubscriberEntry>& replaced) {
  // A retired entry without calls in flight never calls again (a call that enters late sees the
  // mark and leaves without calling), so only busy ones are kept.
  hub_readers::HeavyFence();
  auto keep = [&](const std::shared_ptr<SubscriberEntry>& e) {
    if (!e->Busy()) return;
    if (!replaced_) replaced_ = std::make_unique<std::vector<std::shared_ptr<SubscriberEntry>>>();
    replaced_->push_back(e);
  };
  keep(replaced);
  if (replaced->replaced_) {
    for (const auto& earlier : *replaced->replaced_) keep(earlier);
  }
}

}  // namespace utils
