// TimeWheel: a hashed timing wheel. A ring of slots (1024) is visited one per tick (the roll
// time, 100 ms by default); each slot holds task records with the laps they still have to wait.
// The slots are guarded by one lock: adding a once, interval or wall-clock aligned task and
// removing by id or handle are carried out in the caller's thread, at once, against the wheel's
// current slot and clock (add operations return the record's handle, 0 = refused); records
// added before the wheel has started are filed when it starts. Ticks and Stop reach the wheel
// thread as commands. An add takes that one lock and, in steady state, allocates nothing: the
// record is made in memory recycled by the wheel's TWRecCache, which every 64 ticks frees what
// stayed unused since the last time.
//
// A tick takes the due records of its slot under the lock, hands each to exec_task_cb on the
// wheel thread without the lock (Func_ExecTask_ASync: DoTask on a new thread; the default wheel
// posts it to DefaultWorkers in the group of the task id, so runs of one task never overlap),
// then files the repeating ones again, unless they answered false or were removed meanwhile.
// A record whose previous run is still queued or running is not handed on but skipped: the
// skip is counted (SkippedRuns, and a line on standard error with the record's count when it
// next runs), so a task that outlasts its interval never queues behind itself.
//
// Ticks come from a ticker that starts at a whole second of the wall clock and ticks at whole
// multiples of the roll time from it, keeping at most one pending tick, or, with
// ConfigManualTick, only from Tick() (tests drive the wheel tick by tick with a ManualClock).
// Times of filing are read from the wheel's clock; steps count from the current slot's tick,
// so a record due at a tick's time runs at that tick (a fixed-interval task at the whole
// multiple itself, not one tick before it). An interval task whose first run is a whole number
// of roll times from now (a zero first time, or a delay) reads no clock: wherever now falls
// between two ticks, that arithmetic files it that many steps from the current slot.
//
// Life cycle: StartThread runs the loop on a thread of its own (Start runs it in the caller);
// Stop ends it and joins that thread. Records still filed then are abandoned.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <utility>
#include <variant>
#include <vector>

#include "foundation/threads/thread.h"
#include "foundation/threads/wait_group.h"
#include "foundation/variant/clock.h"
#include "foundation/variant/variant.h"
#include "runtime/wheel/tw_rec_cache.h"
#include "runtime/wheel/tw_slot.h"
#include "runtime/wheel/tw_slot_list.h"
#include "runtime/wheel/tw_task_rec.h"

namespace utils {

class TimeWheel;
using TimeWheelRef = std::shared_ptr<TimeWheel>;
using TWExecFunc = std::function<void(const TWTaskRecRef& rec)>;

// Runs DoTask of the record on a new thread; runs of one task may overlap.
void Func_ExecTask_ASync(const TWTaskRecRef& rec);

class TimeWheel : public std::enable_shared_from_this<TimeWheel> {
  struct Passkey {};

 public:
  static constexpr uint16_t kSlotNum = 1024;
  static constexpr size_t kMaxPendingCommands = 65536;

  TimeWheel(Passkey, Duration rollt);
  ~TimeWheel();
  TimeWheel(const TimeWheel&) = delete;
  TimeWheel& operator=(const TimeWheel&) = delete;

  // A roll time of 0 or less becomes 100 ms. The wheel is not started.
  static TimeWheelRef NewTW(Duration rollt);

  // ---- Set-up, before the wheel starts ----
  void SetExecTaskCb(TWExecFunc cb) { exec_task_cb_ = std::move(cb); }
  void ConfigClock(std::shared_ptr<const Clock> clock) { clock_ = std::move(clock); }
  void ConfigManualTick(bool manual) { manual_tick_ = manual; }
  void setSlotNum(uint16_t count);

  Duration RollTime() const { return rollt_; }
  uint16_t SlotNum() const { return slotNum_; }
  bool Active() const { return activeflag_.load(std::memory_order_acquire) == 1; }
  // The runs skipped so far because the task's previous run was still queued or running.
  uint64_t SkippedRuns() const { return skipped_runs_.load(std::memory_order_relaxed); }

  // ---- Life cycle ----
  void Start();             // the wheel loop, in the calling thread, until Stop
  Error StartThread();      // Start on a thread owned by the wheel
  void Stop();              // ends the loop once earlier commands are done; joins the thread
  void Tick();              // one tick, waited for; for a wheel with ConfigManualTick

  // ---- Tasks (safe from any thread) ----
  uint32_t AddTaskNextTime(Variant id, std::function<void()> cb, Time due);
  // Refused (0, with "interval must be > roll time[%s]" on standard error) when the interval is
  // below the roll time. A zero first time (or one not after the epoch) means now + interval, a
  // past one the next point of its grid.
  uint32_t AddTaskInterval(Variant id, std::function<bool()> cb, Duration interval, Time first);
  uint32_t AddTaskAfterInterval(Variant id, Duration delay, Duration interval, std::function<bool()> cb);
  // Runs at the whole multiples of the interval counted from the Unix epoch; refused with
  // "interval must be > roll time[%s] and a second" below one second or the roll time.
  uint32_t AddTaskFixedInterval(Variant id, Duration interval, std::function<bool()> cb);
  void RemoveByHandleAndWait(uint32_t handle);
  void RemoveByIdAndWait(const Variant& id);

 private:
  enum class Code { Tick, Stop };
  struct Command {
    Code code = Code::Stop;
    std::shared_ptr<WaitGroup> done;  // signalled once the command is carried out
  };
  // When a new record is first due: Once at its time; Interval at its first time (zero: one
  // interval from now) or after its delay; Fixed at the next whole multiple.
  using FirstRun = std::variant<std::monostate, Time, Duration>;

  // Files an interval task whose first run is at a time (Time) or after a delay (Duration).
  uint32_t FileInterval(Variant&& id, std::function<bool()>&& cb, Duration interval, const FirstRun& first);
  void innerPushCmd(Command cmd);
  void PushAndWait(Command cmd);
  bool OnWheelThread() const { return wheel_thread_id_.load(std::memory_order_acquire) == GetCurrentTaskID(); }
  void WaitForStartOfNextSecond();
  void syncCmd(Command& cmd);
  // The steps from the current slot to the first run of a new record when that run is a whole
  // number of roll times from now (an interval task with a zero first time or a delay); else -1.
  int64_t WholeStepsAhead(TWAfterCall aftercall, Duration interval, const FirstRun& first) const;
  // Makes and files a new record (under slots_mu_, in the caller's thread); its handle.
  // Fn is the callback's type, one of TWCallback's functions, moved into the record as it is made.
  template <class Fn>
  uint32_t fileNew(Variant&& id, Fn&& cb, TWAfterCall aftercall, Duration interval, const FirstRun& first);
  // With slots_mu_ held: files a new record against now; the slot takes rec over.
  void fileLocked(TWTaskRecRef& rec, const FirstRun& first, const Time& now);
  // One tick, whose wall time is wall.
  void tickHandler(Time wall);
  // With slots_mu_ held: files rec again after a run; the slot takes rec over.
  void refileLocked(TWTaskRecRef& rec, const Time& now);
  // With slots_mu_ held. Files rec under due, counting steps from the current slot's tick (from
  // now, should the clock have been set away from it), so that an interval of one roll time is
  // one step, not zero, and a due time on a tick is filed at that tick. The slot takes rec over
  // (rec is left empty); a record that cannot be filed stays in rec, for the caller to release
  // after the lock.
  void insertTask(TWTaskRecRef& rec, Time due, const Time& now);
  // With slots_mu_ held: files rec at the slot and laps worked out from the current slot.
  void fileAt(TWTaskRecRef& rec, int64_t slot, int64_t laps);
  void RemoveIf(const std::function<bool(const TWTaskRec&)>& match);

  const Duration rollt_;
  std::shared_ptr<const Clock> clock_;
  TWExecFunc exec_task_cb_;
  bool manual_tick_ = false;

  std::mutex slots_mu_;  // guards the eleven fields below and the records' n and info_idx
  uint32_t handlecnt_ = 0;  // the last handle given out
  uint16_t slotNum_ = 0;
  uint16_t slotIdx_ = 0;
  std::vector<TWSlotList> slots_;
  Time tick_wall_;                     // the wall time of the tick that visited the current slot
  std::vector<TWTaskRecRef> handing_;  // taken by the running tick, not yet filed again
  bool starting_ = false;              // StartThread was called and Stop was not
  bool ticking_ = false;               // Start has fixed the ticks' origin
  std::condition_variable ticking_cv_;  // ticking_ set or starting_ cleared
  std::vector<std::pair<TWTaskRecRef, FirstRun>> pending_;  // added before that
  TWRecCache rec_cache_;                // the memory new records are made in
  uint32_t ticks_since_trim_ = 0;       // ticks since rec_cache_ was last trimmed

  std::atomic<uint8_t> activeflag_{0};
  std::atomic<uint64_t> skipped_runs_{0};
  std::atomic<uint64_t> wheel_thread_id_{0};

  std::mutex mu_;  // guards the command queue and stop_requested_; never taken under slots_mu_
  std::condition_variable cmd_cv_;
  std::condition_variable space_cv_;
  std::deque<Command> cmdChan_;
  bool stop_requested_ = false;

  std::mutex thread_mu_;
  Thread thread_;
};

}  // namespace utils
