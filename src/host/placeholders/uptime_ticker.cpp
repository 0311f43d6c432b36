#include "host/placeholders/uptime_ticker.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>

#include "foundation/core/no_destructor.h"
#include "foundation/threads/panic.h"
#include "foundation/threads/thread.h"

namespace PrjHttpUtils {
namespace {

struct Ticker {
  std::atomic<int> started{0};
  std::atomic<int64_t> secs{0};
  std::mutex mu;
  std::condition_variable wake;
  bool stop = false;
  utils::Thread thread;

  void Loop() {
    auto next = std::chrono::steady_clock::now() + std::chrono::seconds(1);
    std::unique_lock lock(mu);
    while (!wake.wait_until(lock, next, [&] { return stop; })) {
      secs.fetch_add(1, std::memory_order_relaxed);
      // A late wake-up skips the missed ticks rather than making them up.
      const auto now = std::chrono::steady_clock::now();
      next += std::chrono::seconds(1);
      if (next <= now) next = now + std::chrono::seconds(1);
    }
  }
};

Ticker& T() {
  static utils::NoDestructor<Ticker> ticker;
  return *ticker;
}

}  // namespace

void RunTicker() {
  int expected = 0;
  if (!T().started.compare_exchange_strong(expected, 1)) return;
  (void)T().thread.Start("uptime-ticker", [] { utils::RunWithPanicHandler([] { T().Loop(); }); });
}

void StopTicker() {
  {
    std::lock_guard lock(T().mu);
    T().stop = true;
  }
  T().wake.notify_all();
  T().thread.Join();
}

int64_t RunSecs() { return T().secs.load(std::memory_order_relaxed); }

}  // namespace PrjHttpUtils
