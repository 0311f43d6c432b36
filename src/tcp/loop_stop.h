// zuknet::LoopStop: how an owner ends one run of a network loop. Terminate sets the flag, wakes
// a PauseFor in progress (a pause read on the owner's clock) and trips the latch (which shuts the
// loop's attached socket down, so a blocked accept or read wakes); done counts the running loop
// so that the owner can wait for it.
// A fresh LoopStop per run keeps a restarted loop apart from one that is still ending.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>

#include "foundation/core/locked_field.h"
#include "foundation/threads/wait_group.h"
#include "foundation/variant/clock.h"
#include "platform/net/shutdown_latch.h"

namespace zuknet {

// How long an accept loop pauses after a failed accept: out of descriptors (passing), or another
// failure (the listener may be gone; tried again later).
inline constexpr auto kAcceptFullPause = std::chrono::seconds(1);
inline constexpr auto kAcceptRetryPause = std::chrono::seconds(10);

struct LoopStop {
  std::mutex mu;
  std::condition_variable cv;
  bool terminated = false;  // guarded by mu
  platform::net::ShutdownLatch latch;
  utils::WaitGroup done;

  bool Terminated() { return utils::ReadLocked(mu, terminated); }
  void Terminate() {
    {
      std::lock_guard lock(mu);
      terminated = true;
    }
    cv.notify_all();
    latch.Trip();
  }
  // Sleeps for d of clock's time unless terminated first; true when terminated.
  bool PauseFor(const utils::Clock& clock, std::chrono::seconds d) {
    std::unique_lock lock(mu);
    const utils::SteadyTime until = clock.Steady() + d;
    while (!terminated && !clock.WaitUntil(cv, lock, until)) {
    }
    return terminated;
  }
};

}  // namespace zuknet
