#include "runtime/hub/subscribe_entry.h"

namespace utils {

void SubscriberEntry::WakeWaiters() {
  std::lock_guard lock(mu_);
  cv_.notify_all();
}

bool SubscriberEntry::Busy() const { return hub_readers::AnyFrameHolds(this, false); }

void SubscriberEntry::Retire(bool wait) {
  retired_.store(true, hub_readers::kChange);
  if (!wait) return;
  waiters_.fetch_add(1, std::memory_order_seq_cst);
  {
    std::unique_lock lock(mu_);
    for (;;) {
      hub_readers::HeavyFence();
      if (!hub_readers::AnyFrameHolds(this, true)) break;
      cv_.wait(lock);
    }
  }
  waiters_.fetch_sub(1, std::memory_order_relaxed);
  for (const auto& earlier : replaced_) earlier->Retire(true);
}

void SubscriberEntry::TakeOver(const std::shared_ptr<SubscriberEntry>& replaced) {
  // A retired entry without calls in flight never calls again (a call that enters late sees the
  // mark and leaves without calling), so only busy ones are kept.
  hub_readers::HeavyFence();
  if (replaced->Busy()) replaced_.push_back(replaced);
  for (const auto& earlier : replaced->replaced_) {
    if (earlier->Busy()) replaced_.push_back(earlier);
  }
}

bool SubscriberEntry::TakeQueuedBytes(int64_t n) {
  int64_t queued = queued_bytes_.load(std::memory_order_relaxed);
  do {
    if (queued > 0 && queued + n > kMaxQueuedBytes) return false;
  } while (!queued_bytes_.compare_exchange_weak(queued, queued + n, std::memory_order_relaxed));
  return true;
}

bool SubscriberEntry::TakeQueuedSlot(int32_t limit) {
  if (queued_n_.fetch_add(1, std::memory_order_relaxed) < limit) return true;
  queued_n_.fetch_sub(1, std::memory_order_relaxed);
  return false;
}

}  // namespace utils
