// TimeWheelWorker: a small hashed time wheel of the common library. One thread ticks at a fixed
// interval; each tick walks one slot of a ring, wakes the sleepers whose rounds are complete,
// advances to the next slot and then calls the optional tick function (outside the lock, so a
// slow tick function never blocks Sleep).
//
// WheelSlots is the ring itself, without a thread, so its walk can be driven tick by tick.
// Within one slot the records stand in ascending order of the visits they still need; a tick
// counts a visit on every record of the slot and releases those that have had all of theirs.
//
// A worker runs from NewTimeWheelWorker until Stop (also called by the destructor): Stop ends the
// thread, joins it and wakes every sleeper. Sleep after Stop returns at once.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "foundation/threads/thread.h"
#include "foundation/variant/date_time.h"

namespace QjCommonLib {

// The wake-up of one sleeper: closed once, waited on by any number of threads.
class WheelSignal {
 public:
  void Close();
  void Wait();
  bool Closed();

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  bool closed_ = false;
};

struct slotRecord {
  int64_t curWheelIndex = 0;  // visits of its slot counted so far
  int64_t wheelCount = 0;     // visits after which the record expires
  std::shared_ptr<WheelSignal> notifychan;
};

// Not thread-safe; TimeWheelWorker guards it with its lock.
class WheelSlots {
 public:
  explicit WheelSlots(int slot_count);  // at least 1 slot

  // Files a record `ahead` slots after the current one that expires on its wheel_count-th visit;
  // returns the signal closed when it expires.
  std::shared_ptr<WheelSignal> File(int ahead, int64_t wheel_count);
  // One tick: the walk of the current slot, then the advance.
  void Tick();
  // Releases every record (their sleepers wake).
  void ReleaseAll();
  size_t Pending(int slot) const { return slots_[static_cast<size_t>(slot)].size(); }

 private:
  void freeRecord(std::unique_ptr<slotRecord> r);

  std::vector<std::vector<std::unique_ptr<slotRecord>>> slots_;
  int curindex_ = 0;
  std::vector<std::unique_ptr<slotRecord>> recordPool;
};

class TimeWheelWorker {
 public:
  ~TimeWheelWorker() { Stop(); }
  TimeWheelWorker(const TimeWheelWorker&) = delete;
  TimeWheelWorker& operator=(const TimeWheelWorker&) = delete;

  utils::Duration Interval() const { return interval_; }
  utils::Duration MaxTimeout() const { return maxTimeout_; }
  int SlotCount() const { return slockcount_; }

  // Waits about d, rounded down to whole intervals (a wait below one interval lasts until the
  // next tick); waits longer than MaxTimeout take more turns of the wheel. d <= 0 returns at once.
  void Sleep(utils::Duration d);
  void Stop();

 private:
  friend std::unique_ptr<TimeWheelWorker> NewTimeWheelWorker(utils::Duration, int, std::function<void()>);
  TimeWheelWorker(utils::Duration interval, int slot_count, std::function<void()> tkfunc);
  void run();

  const utils::Duration interval_;
  const int slockcount_;
  const utils::Duration maxTimeout_;
  const std::function<void()> tkfunc_;

  std::mutex mu_;  // guards slots_ and quit_
  std::condition_variable quitchan_;
  bool quit_ = false;
  WheelSlots slots_;
  std::mutex stop_mu_;  // serialises Stop
  utils::Thread thread_;
};

// Intervals below 2 ms become 2 ms; a slot count below 1 becomes 1. The thread starts here.
std::unique_ptr<TimeWheelWorker> NewTimeWheelWorker(utils::Duration interval, int slot_count,
                                                    std::function<void()> tkfunc);

}  // namespace QjCommonLib
