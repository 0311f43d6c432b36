#include "value/coarse_clock_wheel.h"

#include <algorithm>
#include <chrono>

#include "foundation/core/locked_field.h"
#include "foundation/threads/panic.h"

namespace QjCommonLib {

// ---- WheelSignal ----

void WheelSignal::Close() {
  {
    std::lock_guard lock(mu_);
    closed_ = true;
  }
  cv_.notify_all();
}

void WheelSignal::Wait() {
  std::unique_lock lock(mu_);
  cv_.wait(lock, [this] { return closed_; });
}

bool WheelSignal::Closed() { return utils::ReadLocked(mu_, closed_); }

// ---- WheelSlots ----

WheelSlots::WheelSlots(int slot_count) : slots_(static_cast<size_t>(std::max(slot_count, 1))) {}

std::shared_ptr<WheelSignal> WheelSlots::File(int ahead, int64_t wheel_count) {
  std::unique_ptr<slotRecord> r;
  if (recordPool.empty()) {
    r = std::make_unique<slotRecord>();
  } else {
    r = std::move(recordPool.back());
    recordPool.pop_back();
  }
  r->wheelCount = std::max<int64_t>(wheel_count, 1);
  r->notifychan = std::make_shared<WheelSignal>();
  std::shared_ptr<WheelSignal> signal = r->notifychan;
  const size_t n = slots_.size();
  auto& slot = slots_[(static_cast<size_t>(curindex_) + static_cast<size_t>(std::max(ahead, 0)) % n) % n];
  // Ascending order of the visits still needed; equal ones keep their filing order.
  const int64_t needs = r->wheelCount;
  const auto at = std::find_if(slot.begin(), slot.end(), [needs](const std::unique_ptr<slotRecord>& o) {
    return o->wheelCount - o->curWheelIndex > needs;
  });
  slot.insert(at, std::move(r));
  return signal;
}

void WheelSlots::Tick() {
  auto& slot = slots_[static_cast<size_t>(curindex_)];
  size_t released = 0;
  for (size_t i = 0; i < slot.size(); ++i) {
    slotRecord& r = *slot[i];
    if (++r.curWheelIndex < r.wheelCount) {
      // The later records need at least as many visits: they are only counted.
      for (size_t j = i + 1; j < slot.size(); ++j) ++slot[j]->curWheelIndex;
      break;
    }
    freeRecord(std::move(slot[i]));
    ++released;
  }
  slot.erase(slot.begin(), slot.begin() + static_cast<std::ptrdiff_t>(released));
  curindex_ = (curindex_ + 1) % static_cast<int>(slots_.size());
}

void WheelSlots::ReleaseAll() {
  for (auto& slot : slots_) {
    for (auto& r : slot) freeRecord(std::move(r));
    slot.clear();
  }
}

void WheelSlots::freeRecord(std::unique_ptr<slotRecord> r) {
  r->notifychan->Close();  // wakes every sleeper on it
  r->notifychan.reset();
  r->curWheelIndex = 0;
  r->wheelCount = 0;
  recordPool.push_back(std::move(r));
}

// ---- TimeWheelWorker ----

std::unique_ptr<TimeWheelWorker> NewTimeWheelWorker(utils::Duration interval, int slot_count,
                                                    std::function<void()> tkfunc) {
  interval = std::max(interval, 2 * utils::Millisecond);
  // A wheel needs one slot at least; fewer would leave Sleep nowhere to file its record.
  slot_count = std::max(slot_count, 1);
  std::unique_ptr<TimeWheelWorker> w(new TimeWheelWorker(interval, slot_count, std::move(tkfunc)));
  TimeWheelWorker* self = w.get();
  (void)w->thread_.Start("timewheel", [self] { self->run(); });
  return w;
}

TimeWheelWorker::TimeWheelWorker(utils::Duration interval, int slot_count, std::function<void()> tkfunc)
    : interval_(interval),
      slockcount_(slot_count),
      maxTimeout_(interval * slot_count),
      tkfunc_(std::move(tkfunc)),
      slots_(slot_count) {}

void TimeWheelWorker::run() {
  using clock = std::chrono::steady_clock;
  clock::time_point next = clock::now() + interval_;
  for (;;) {
    {
      std::unique_lock lock(mu_);
      if (quitchan_.wait_until(lock, next, [this] { return quit_; })) return;
      slots_.Tick();
    }
    if (tkfunc_) utils::RunWithPanicHandler(tkfunc_);
    // At most one pending tick: after a late tick the next one is due at once, not a burst.
    next += interval_;
    next = std::max(next, clock::now());
  }
}

void TimeWheelWorker::Sleep(utils::Duration d) {
  if (d <= utils::Duration::zero()) return;
  const int64_t ahead = d / interval_;
  std::shared_ptr<WheelSignal> signal;
  {
    std::lock_guard lock(mu_);
    if (quit_) return;
    signal = slots_.File(static_cast<int>(ahead % slockcount_), ahead / slockcount_ + 1);
  }
  signal->Wait();
}

void TimeWheelWorker::Stop() {
  std::lock_guard stop(stop_mu_);
  {
    std::lock_guard lock(mu_);
    quit_ = true;
    slots_.ReleaseAll();
  }
  quitchan_.notify_all();
  // A tick function that stops its own worker cannot wait for itself; its thread ends after it.
  if (thread_.IsCurrent()) thread_.Detach();
  else thread_.Join();
}

}  // namespace QjCommonLib
