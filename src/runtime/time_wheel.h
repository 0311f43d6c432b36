// TimeWheel: a hashed timing wheel. A ring of slots (1024) is visited one per tick (the roll
// time, 100 ms by default); each slot holds task records with the laps they still have to wait.
// One thread owns all slot state and receives its work as commands in arrival order: add a
// once, interval or wall-clock aligned task, remove by id or handle, tick, stop. Add operations
// return at once with the record's handle (0 = refused); commands wait in a bounded queue, and
// an operation called on the wheel thread itself is carried out there and then.
//
// A due record is handed to exec_task_cb on the wheel thread (Func_ExecTask_ASync: DoTask on a
// new thread; the default wheel posts it to DefaultWorkers in the group of the task id, so runs
// of one task never overlap); a repeating record is filed again right after the hand-over.
//
// Ticks come from a ticker that starts at a whole second of the wall clock and ticks at whole
// multiples of the roll time from it, keeping at most one pending tick, or, with
// ConfigManualTick, only from Tick() (tests drive the wheel tick by tick with a ManualClock).
// Times of filing are read from the wheel's clock; steps count from the current slot's tick,
// so a record due at a tick's time runs at that tick (a fixed-interval task at the whole
// multiple itself, not one tick before it).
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
#include <variant>
#include <vector>

#include "foundation/clock.h"
#include "foundation/dlinklist.h"
#include "foundation/thread.h"
#include "foundation/variant.h"
#include "foundation/wait_group.h"
#include "runtime/tw_task_rec.h"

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

  // ---- Life cycle ----
  void Start();             // the wheel loop, in the calling thread, until Stop
  Error StartThread();      // Start on a thread owned by the wheel
  void Stop();              // ends the loop once earlier commands are done; joins the thread
  void Tick();              // one tick, waited for; for a wheel with ConfigManualTick

  // ---- Tasks (safe from any thread) ----
  uint32_t AddTaskNextTime(const Variant& id, std::function<void()> cb, Time due);
  // Refused (0, with "interval must be > roll time[%s]" on standard error) when the interval is
  // below the roll time. A zero first time (or one not after the epoch) means now + interval, a
  // past one the next point of its grid.
  uint32_t AddTaskInterval(const Variant& id, std::function<bool()> cb, Duration interval, Time first);
  uint32_t AddTaskAfterInterval(const Variant& id, Duration delay, Duration interval, std::function<bool()> cb);
  // Runs at the whole multiples of the interval counted from the Unix epoch; refused with
  // "interval must be > roll time[%s] and a second" below one second or the roll time.
  uint32_t AddTaskFixedInterval(const Variant& id, Duration interval, std::function<bool()> cb);
  void RemoveByHandleAndWait(uint32_t handle);
  void RemoveByIdAndWait(const Variant& id);

 private:
  enum class Code { Once = 0, Interval = 1, Fixed = 2, RemoveById = 10, RemoveByHandle = 11, Tick, Stop };
  struct Command {
    Code code = Code::Stop;
    TWTaskRecRef rec;                             // add commands
    std::variant<std::monostate, Time, Duration> first;  // Once: the due time; Interval: first
    Variant id;                                   // RemoveById
    uint32_t handle = 0;                          // RemoveByHandle
    std::shared_ptr<WaitGroup> done;              // signalled once the command is carried out
  };

  // Files an interval task whose first run is at a time (Time) or after a delay (Duration).
  uint32_t FileInterval(const Variant& id, std::function<bool()> cb, Duration interval,
                        std::variant<Time, Duration> first);
  uint32_t NextHandle() { return handlecnt_.fetch_add(1, std::memory_order_relaxed) + 1; }
  void innerPushCmd(Command cmd);
  void PushAndWait(Command cmd);
  bool OnWheelThread() const { return wheel_thread_id_.load(std::memory_order_acquire) == GetCurrentTaskID(); }
  void WaitForStartOfNextSecond();
  void syncCmd(Command& cmd);
  void tickHandler();
  void execRecTask(const TWTaskRecRef& rec);
  // Files rec under due, counting steps from the current slot's tick (from now, should the clock
  // have been set away from it), so that an interval of one roll time is one step, not zero
  // (which would run it again in the same walk), and a due time on a tick is filed at that tick.
  void insertTask(const TWTaskRecRef& rec, Time due, Time now);
  void RemoveIf(const std::function<bool(const TWTaskRec&)>& match);

  std::atomic<uint32_t> handlecnt_{0};
  const Duration rollt_;
  std::shared_ptr<const Clock> clock_;
  TWExecFunc exec_task_cb_;
  bool manual_tick_ = false;

  // Wheel thread only.
  uint16_t slotNum_ = 0;
  uint16_t slotIdx_ = 0;
  std::vector<DLinklist<TWTaskRecRef>> slots_;
  bool walking_ = false;  // the current slot is being walked: records filed into it are seen now
  Time tick_wall_;        // the wall time of the tick that visited the current slot

  std::atomic<uint8_t> activeflag_{0};
  std::atomic<uint64_t> wheel_thread_id_{0};

  std::mutex mu_;  // guards the command queue and stop_requested_
  std::condition_variable cmd_cv_;
  std::condition_variable space_cv_;
  std::deque<Command> cmdChan_;
  bool stop_requested_ = false;

  std::mutex thread_mu_;
  Thread thread_;
};

}  // namespace utils
