#include "runtime/wheel/time_wheel.h"

#include <cstdio>

#include "foundation/text/date_helpers.h"
#include "foundation/threads/panic.h"
#include "foundation/variant/sprintf.h"
#include "runtime/core/runtime_clock.h"

namespace utils {
namespace {

constexpr Duration kDefaultRoll = 100 * Millisecond;
// Every this many ticks, the record memory left unused since the last time is freed.
constexpr uint32_t kTicksPerTrim = 64;

void Diag(const std::string& line, FILE* to = stderr) { std::fputs(line.c_str(), to); }

}  // namespace

void Func_ExecTask_ASync(const TWTaskRecRef& rec) {
  if (Error err = GoFunc2([rec] { rec->DoTask(); })) {
    rec->EndRun();
    Diag(Sprintf("[%s]time wheel: no thread for task [%v]: %s\n", NowString(), rec->id, err.Text()));
  }
}

TimeWheel::TimeWheel(Passkey, Duration rollt)
    : rollt_(rollt), clock_(SystemClockRef()), exec_task_cb_(Func_ExecTask_ASync) {
  setSlotNum(kSlotNum);
}

TimeWheel::~TimeWheel() {
  std::lock_guard lock(thread_mu_);
  if (thread_.IsCurrent()) thread_.Detach();  // the wheel thread let go of the last reference
}

TimeWheelRef TimeWheel::NewTW(Duration rollt) {
  return std::make_shared<TimeWheel>(Passkey{}, rollt <= Duration(0) ? kDefaultRoll : rollt);
}

void TimeWheel::setSlotNum(uint16_t count) {
  std::vector<TWSlotList> fresh(count);
  {
    std::lock_guard lock(slots_mu_);
    slots_.swap(fresh);
    slotNum_ = count;
    slotIdx_ = 0;
  }
}

// ---- Life cycle ----

void TimeWheel::Start() {
  wheel_thread_id_.store(GetCurrentTaskID(), std::memory_order_release);
  activeflag_.store(1, std::memory_order_release);
  if (!manual_tick_) WaitForStartOfNextSecond();
  // Ticks fall on whole multiples of the roll time counted from a whole second of the wall
  // clock, so a task due at a whole second is due at a tick: it runs then, never a tick early.
  const Time wall = clock_->Now();
  const Duration into_second(manual_tick_ ? 0 : wall.Nanosecond());
  const Time origin_wall = wall.Add(-into_second);
  const auto origin = std::chrono::steady_clock::now() - into_second;
  std::vector<std::pair<TWTaskRecRef, FirstRun>> unfiled;
  {
    std::lock_guard lock(slots_mu_);
    tick_wall_ = origin_wall;
    ticking_ = true;
    const Time now = clock_->Now();
    for (auto& [rec, first] : pending_) fileLocked(rec, first, now);
    unfiled.swap(pending_);  // what could not be filed goes after the lock
  }
  unfiled.clear();
  ticking_cv_.notify_all();
  auto next_tick = origin;
  auto schedule_after = [&](std::chrono::steady_clock::time_point now) {
    // Ticks missed while busy are dropped.
    const auto k = (now - origin) / rollt_;
    next_tick = origin + (k + 1) * rollt_;
  };
  schedule_after(std::chrono::steady_clock::now());
  std::unique_lock lock(mu_);
  for (;;) {
    if (!cmdChan_.empty()) {
      Command cmd = std::move(cmdChan_.front());
      cmdChan_.pop_front();
      space_cv_.notify_one();
      lock.unlock();
      if (cmd.code == Code::Stop) break;
      syncCmd(cmd);
      lock.lock();
      continue;
    }
    if (manual_tick_) {
      cmd_cv_.wait(lock);
      continue;
    }
    if (cmd_cv_.wait_until(lock, next_tick) == std::cv_status::timeout) {
      lock.unlock();
      tickHandler(origin_wall.Add(next_tick - origin));
      schedule_after(std::chrono::steady_clock::now());
      lock.lock();
    }
  }
  activeflag_.store(0, std::memory_order_release);
  wheel_thread_id_.store(0, std::memory_order_release);
  // Nobody will carry out what is still queued: release its waiters.
  lock.lock();
  for (Command& cmd : cmdChan_) {
    if (cmd.done) cmd.done->Done();
  }
  cmdChan_.clear();
  space_cv_.notify_all();
}

void TimeWheel::WaitForStartOfNextSecond() {
  const Time now = clock_->Now();
  Duration left = FixintervalOffsetTime(now, Second, 1).Sub(now);
  if (left <= Duration(0)) left = Second;
  std::unique_lock lock(mu_);
  cmd_cv_.wait_for(lock, left, [&] { return stop_requested_; });
}

Error TimeWheel::StartThread() {
  {
    std::lock_guard lock(slots_mu_);
    starting_ = true;
  }
  std::lock_guard lock(thread_mu_);
  return thread_.Start("timewheel", [self = shared_from_this()] { self->Start(); });
}

void TimeWheel::Stop() {
  {
    std::lock_guard lock(slots_mu_);
    starting_ = false;
  }
  ticking_cv_.notify_all();
  if (OnWheelThread()) {
    std::lock_guard lock(mu_);
    stop_requested_ = true;
    cmdChan_.push_front(Command{});  // ends the loop as soon as the current step returns
    return;
  }
  {
    std::lock_guard lock(mu_);
    stop_requested_ = true;
  }
  innerPushCmd(Command{});
  Thread thread;
  {
    std::lock_guard lock(thread_mu_);
    thread = std::move(thread_);
  }
  thread.Join();
}

void TimeWheel::Tick() {
  Command cmd;
  cmd.code = Code::Tick;
  PushAndWait(std::move(cmd));
}

// ---- Commands ----

void TimeWheel::innerPushCmd(Command cmd) {
  if (OnWheelThread()) {  // the wheel thread must not wait for itself
    syncCmd(cmd);
    return;
  }
  std::unique_lock lock(mu_);
  space_cv_.wait(lock, [&] { return cmdChan_.size() < kMaxPendingCommands; });
  const bool was_empty = cmdChan_.empty();
  cmdChan_.push_back(std::move(cmd));
  if (was_empty) cmd_cv_.notify_one();  // otherwise the wheel thread is awake or about to look
}

void TimeWheel::PushAndWait(Command cmd) {
  auto done = std::make_shared<WaitGroup>();
  done->Add(1);
  cmd.done = done;
  const bool inline_run = OnWheelThread();
  {
    std::lock_guard lock(mu_);
    if (stop_requested_ && !inline_run) return;  // a stopped wheel would never answer
  }
  innerPushCmd(std::move(cmd));
  if (!inline_run) done->Wait();
}

void TimeWheel::syncCmd(Command& cmd) {
  if (cmd.code == Code::Tick) tickHandler(clock_->Now());
  if (cmd.done) cmd.done->Done();
}

// Inlined into the add, so that the reference to the record just made is moved on from
// registers: reloaded from the memory it was just written to, it waited for the record's stores.
[[gnu::always_inline]] inline void TimeWheel::fileAt(TWTaskRecRef& rec, int64_t slot, int64_t laps) {
  if (slot == slotIdx_) {
    // The current slot was visited at the last tick, so its next visit is one whole turn away.
    // Without this a step count that is a multiple of the slot count (0 included: a delay
    // shorter than one tick) would run one full turn late.
    if (laps > 0) --laps;
    else slot = (slot + 1) % slotNum_;
  }
  rec->n = laps;
  rec->info_idx = slot;
  slots_[static_cast<size_t>(slot)].Append(std::move(rec));
}

int64_t TimeWheel::WholeStepsAhead(TWAfterCall aftercall, Duration interval, const FirstRun& first) const {
  if (aftercall != TWAfterCall::Interval) return -1;
  Duration ahead;
  if (const Time* at = std::get_if<Time>(&first)) {
    if (!TimeIsUnixZero(*at)) return -1;
    ahead = interval;
  } else {
    const Duration delay = std::get<Duration>(first);
    if (delay > Duration::max() - rollt_) return -1;
    ahead = rollt_ + delay;
  }
  const int64_t steps = ahead / rollt_;  // one division gives both
  return ahead > Duration(0) && ahead % rollt_ == Duration(0) ? steps : -1;
}

template <class Fn>
uint32_t TimeWheel::fileNew(Variant&& id, Fn&& cb, TWAfterCall aftercall, Duration interval,
                            const FirstRun& first) {
  // A first run a whole number of roll times from now is that many steps from the current slot
  // wherever now falls between two ticks (now - tick < one roll time), so the clock is not read.
  const int64_t steps = WholeStepsAhead(aftercall, interval, first);
  Time now;
  if (steps < 0) now = clock_->Now();  // read before the lock, which the wheel thread takes on every tick
  TWTaskRecRef unfiled;  // released after the lock: its callback may own anything
  std::lock_guard lock(slots_mu_);
  const uint32_t handle = ++handlecnt_;  // under the lock: one add, no atomic one
  unfiled = std::allocate_shared<TWTaskRec>(TWRecAllocator<TWTaskRec>(&rec_cache_), handle, std::move(id),
                                            std::move(cb), aftercall, interval);
  // Before the first tick's origin is known, steps cannot be counted: the wheel files the
  // record when it starts, as it would have carried out a queued command then.
  if (!ticking_) {
    pending_.emplace_back(std::move(unfiled), first);
    return handle;
  }
  if (steps >= 0) {
    const TWSlot at = SlotOfSteps(slotIdx_, slotNum_, steps);
    fileAt(unfiled, at.slot, at.laps);
    return handle;
  }
  // A tick that came in between and is later than the reading moved the current slot on.
  if (tick_wall_.After(now)) now = clock_->Now();
  fileLocked(unfiled, first, now);
  return handle;
}

void TimeWheel::fileLocked(TWTaskRecRef& rec, const FirstRun& first, const Time& now) {
  switch (rec->aftercall) {
    case TWAfterCall::None:
      insertTask(rec, std::get<Time>(first), now);
      break;
    case TWAfterCall::Interval:
      if (const Time* at = std::get_if<Time>(&first)) {
        if (TimeIsUnixZero(*at)) insertTask(rec, now.Add(rec->interval), now);
        else if (at->After(now)) insertTask(rec, *at, now);
        else insertTask(rec, NextTime(*at, now, rec->interval), now);
      } else if (const Duration* delay = std::get_if<Duration>(&first)) {
        insertTask(rec, now.Add(rollt_).Add(*delay), now);  // a huge delay does not overflow
      }
      break;
    case TWAfterCall::Fixed:
      insertTask(rec, FixintervalOffsetTime(now.Add(rollt_), rec->interval, 1), now);
      break;
  }
}

uint32_t TimeWheel::AddTaskNextTime(Variant id, std::function<void()> cb, Time due) {
  return fileNew(std::move(id), std::move(cb), TWAfterCall::None, Duration(0), due);
}

uint32_t TimeWheel::AddTaskInterval(Variant id, std::function<bool()> cb, Duration interval, Time first) {
  return FileInterval(std::move(id), std::move(cb), interval, first);
}

uint32_t TimeWheel::AddTaskAfterInterval(Variant id, Duration delay, Duration interval,
                                         std::function<bool()> cb) {
  return FileInterval(std::move(id), std::move(cb), interval, delay);
}

uint32_t TimeWheel::FileInterval(Variant&& id, std::function<bool()>&& cb, Duration interval,
                                 const FirstRun& first) {
  if (interval < rollt_) {
    Diag(Sprintf("interval must be > roll time[%s]", DurationStr(rollt_)));
    return 0;
  }
  return fileNew(std::move(id), std::move(cb), TWAfterCall::Interval, interval, first);
}

uint32_t TimeWheel::AddTaskFixedInterval(Variant id, Duration interval, std::function<bool()> cb) {
  if (interval < Second || interval < rollt_) {
    Diag(Sprintf("interval must be > roll time[%s] and a second", DurationStr(rollt_)));
    return 0;
  }
  return fileNew(std::move(id), std::move(cb), TWAfterCall::Fixed, interval, {});
}

void TimeWheel::RemoveByHandleAndWait(uint32_t handle) {
  RemoveIf([&](const TWTaskRec& r) { return r.handle == handle; });
}

void TimeWheel::RemoveByIdAndWait(const Variant& id) {
  RemoveIf([&](const TWTaskRec& r) { return r.id == id; });
}

// ---- Wheel thread ----

// Also drops matching records of a running tick, so they are not filed again after their run.
void TimeWheel::RemoveIf(const std::function<bool(const TWTaskRec&)>& match) {
  std::vector<TWTaskRecRef> removed;  // released after the lock: their callbacks may own anything
  std::unique_lock lock(slots_mu_);
  // A wheel whose thread is starting files its earlier adds first; a removal waits for that, as
  // it would have waited for its turn in the wheel's queue.
  ticking_cv_.wait(lock, [this] { return ticking_ || !starting_; });
  auto take = [&](TWTaskRecRef& rec) {
    if (!match(*rec)) return false;
    removed.push_back(std::move(rec));
    return true;
  };
  std::erase_if(handing_, take);
  std::erase_if(pending_, [&](auto& filed) { return take(filed.first); });
  for (TWSlotList& slot : slots_) {
    slot.RemoveIf(match, [&](TWTaskRecRef rec) { removed.push_back(std::move(rec)); });
  }
  lock.unlock();
}

void TimeWheel::tickHandler(Time wall) {
  std::vector<TWTaskRecRef> due;
  TWRecCache::Page* unused = nullptr;
  {
    std::lock_guard lock(slots_mu_);
    if (++ticks_since_trim_ == kTicksPerTrim) {
      ticks_since_trim_ = 0;
      unused = rec_cache_.Trim();
    }
    tick_wall_ = wall;
    slotIdx_ = static_cast<uint16_t>((slotIdx_ + 1) % slotNum_);
    TWSlotList& slot = slots_[slotIdx_];
    for (TWTaskRec* rec = slot.First(); rec;) {
      TWTaskRec* next = TWSlotList::Next(rec);
      if (rec->n != 0) --rec->n;
      else handing_.push_back(slot.Remove(rec));
      rec = next;
    }
    due = handing_;
  }
  TWRecCache::Free(unused);
  for (const TWTaskRecRef& rec : due) {
    // A run still queued or running: this one is skipped (and counted), never queued behind it.
    if (!rec->TryBeginRun()) {
      skipped_runs_.fetch_add(1, std::memory_order_relaxed);
      continue;
    }
    if (const uint64_t skipped = rec->TakeSkipped(); skipped != 0) {
      Diag(Sprintf("[%s]time wheel: task [%v] skipped %d runs while its previous run was still queued or running\n",
                   NowString(), rec->id, skipped));
    }
    if (exec_task_cb_) exec_task_cb_(rec);
    else Func_ExecTask_ASync(rec);
  }
  due.clear();  // the records that were removed meanwhile go with the last reference below
  {
    std::lock_guard lock(slots_mu_);
    const Time now = clock_->Now();
    for (TWTaskRecRef& rec : handing_) refileLocked(rec, now);
    due.swap(handing_);
  }
}

void TimeWheel::refileLocked(TWTaskRecRef& rec, const Time& now) {
  if (rec->aftercall == TWAfterCall::None || !Active() || rec->Broken()) return;
  if (rec->aftercall == TWAfterCall::Interval) {
    insertTask(rec, now.Add(rec->interval), now);
  } else {
    // A fixed-interval run is never early: now is at or after the multiple it ran for.
    insertTask(rec, FixintervalOffsetTime(now, rec->interval, 1), now);
  }
}

void TimeWheel::insertTask(TWTaskRecRef& rec, Time due, const Time& now) {
  if (!due.After(now)) {
    const Time moved = NextTime(now, now, rollt_);
    Diag(Sprintf("[时间轮]插入任务时间(%s)比当前时(%s)间更早, 自动往后到下一个时间点触发(%s)\r\n", DateTimeString3(due),
                 DateTimeString3(now), DateTimeString3(moved)));
    due = moved;
  }
  // Steps count from the visit of the current slot, not from now (up to one roll time later),
  // so that a due time that falls on a tick is filed at that tick's slot; from now when the wall
  // clock has been set away from the ticks.
  const Duration since_tick = now.Sub(tick_wall_);
  const Time& base = since_tick >= Duration(0) && since_tick < rollt_ ? tick_wall_ : now;
  // A fixed-interval record runs at the first tick at or after its multiple, never before it.
  TWSlot at = CalcuTWSlot(slotIdx_, slotNum_, base, due, rollt_, rec->aftercall == TWAfterCall::Fixed);
  if (at.err) {
    Diag(Sprintf("[TimeWheel-insertTask]idx:%d, nc:%d, err:%v\n", at.slot, at.laps, at.err.Text()), stdout);
    return;
  }
  fileAt(rec, at.slot, at.laps);
}

}  // namespace utils
