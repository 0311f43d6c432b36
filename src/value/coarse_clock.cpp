#include "value/coarse_clock.h"

#include <atomic>
#include <mutex>

#include "foundation/core/no_destructor.h"

namespace QjCommonLib {
namespace {

constexpr int64_t kCoarseNs = 50'000'000;
constexpr int64_t kSecondNs = 1'000'000'000;

// The coarse time as Unix nanoseconds (no allocation per store; local zone on reading).
constinit std::atomic<int64_t> coarseNow{0};

void StoreCoarseNow() {
  const utils::Time t = CoarseTime(utils::Time::Now());
  coarseNow.store(t.Unix() * kSecondNs + t.Nanosecond(), std::memory_order_release);
}

struct DefaultWheel {
  std::mutex mu;
  std::shared_ptr<TimeWheelWorker> worker;
};

DefaultWheel& Holder() {
  // Never destroyed: the worker may still tick while the process exits.
  static utils::NoDestructor<DefaultWheel> holder;
  return *holder;
}

}  // namespace

utils::Time CoarseTime(utils::Time t) {
  // Whole seconds are multiples of 50 ms from the zero time as from 1970, so only the fraction is cut.
  return utils::Time::FromUnix(t.Unix(), t.Nanosecond() - t.Nanosecond() % kCoarseNs, t.zone());
}

std::shared_ptr<TimeWheelWorker> DefaultWheelWorker() {
  DefaultWheel& h = Holder();
  std::lock_guard lock(h.mu);
  if (!h.worker) {
    StoreCoarseNow();
    h.worker = NewTimeWheelWorker(500 * utils::Millisecond, 7200, StoreCoarseNow);
  }
  return h.worker;
}

utils::Time CoarseNow() {
  int64_t ns = coarseNow.load(std::memory_order_acquire);
  if (ns == 0) {
    DefaultWheelWorker();
    ns = coarseNow.load(std::memory_order_acquire);
  }
  int64_t sec = ns / kSecondNs;
  int64_t frac = ns % kSecondNs;
  if (frac < 0) {
    frac += kSecondNs;
    --sec;
  }
  return utils::Time::FromUnix(sec, frac, utils::Zone::Local());
}

void StopCoarseClock() {
  DefaultWheel& h = Holder();
  std::lock_guard lock(h.mu);
  if (!h.worker) return;
  h.worker->Stop();  // joined before the reading is cleared, so no last tick can refill it
  h.worker.reset();
  coarseNow.store(0, std::memory_order_release);  // the next reading starts a worker again
}

}  // namespace QjCommonLib
