// ChannelBusyFlag: the busy flag of a channel's guarded walk. At most one guarded walk of the
// channel runs at a time in the process; a thread that finds the flag taken (by another thread,
// or by its own walk further up its stack) is refused at once, never queued or kept waiting.
//
// Most channels are dispatched from one thread only, so the flag is biased: the first thread to
// take it becomes its owner and from then on takes and gives it with plain stores into its owner
// word (no read-modify-write). The first other thread that wants the flag ends that ownership
// for good: it takes the shared flag by exchange, marks the bias revoked, makes every running
// thread pass a full barrier (HeavyFence) and then looks at the owner word; from then on every
// walk takes the shared flag and finds the channel busy also while the former owner's word still
// shows its walk. The owner publishes its word before it checks the bias (the asymmetric-fence
// pattern of HubReadFrame), so either the revoker sees the owner's walk or the owner sees the
// revocation and goes the shared way. In the one moment of that hand-over, two overlapping
// dispatches may both be refused.
#pragma once

#include <atomic>
#include <cstdint>

#include "runtime/hub/subscribe_readers.h"

namespace utils {

class ChannelBusyFlag {
 public:
  // How a walk holds the flag, to give it back the same way.
  enum class Held : uint8_t { kNone, kOwner, kShared };

  // Takes the flag for the calling thread (thread: its GetCurrentTaskID, never 0); kNone when
  // the channel is busy.
  Held TryTake(uint64_t thread) {
    uint64_t owner = owner_.load(std::memory_order_acquire);
    if (owner == kNobody &&
        owner_.compare_exchange_strong(owner, thread, std::memory_order_acq_rel, std::memory_order_acquire)) {
      owner = thread;
    }
    if (owner == thread) {
      if (owner_walking_.load(std::memory_order_relaxed) != 0) return Held::kNone;  // its own walk
      owner_walking_.store(1, hub_readers::kPublish);
      hub_readers::LightFence();
      if (owner_.load(hub_readers::kCheck) == thread) return Held::kOwner;
      owner_walking_.store(0, std::memory_order_release);  // revoked meanwhile: the shared way
    }
    return TakeShared();
  }

  void Give(Held held) {
    if (held == Held::kOwner) owner_walking_.store(0, std::memory_order_release);
    if (held == Held::kShared) shared_.store(0, std::memory_order_release);
  }

  bool Taken() const {
    return owner_walking_.load(std::memory_order_relaxed) != 0 || shared_.load(std::memory_order_relaxed) != 0;
  }

 private:
  static constexpr uint64_t kNobody = 0;
  static constexpr uint64_t kRevoked = ~uint64_t{0};

  Held TakeShared() {
    if (shared_.exchange(1, std::memory_order_acquire) != 0) return Held::kNone;
    // Only the holder of the shared flag revokes; a later holder sees the mark (it was stored
    // before the flag was given back) and knows the barrier has passed.
    if (owner_.load(std::memory_order_relaxed) != kRevoked) {
      owner_.store(kRevoked, hub_readers::kChange);
      hub_readers::HeavyFence();
    }
    if (owner_walking_.load(hub_readers::kCheck) == 0) return Held::kShared;
    shared_.store(0, std::memory_order_release);
    return Held::kNone;
  }

  std::atomic<uint64_t> owner_{kNobody};  // kNobody, the owning thread, or kRevoked for good
  std::atomic<uint32_t> owner_walking_{0};  // written by the owner only: 1 while it walks
  std::atomic<uint32_t> shared_{0};  // taken by exchange once the bias is revoked
};

}  // namespace utils
