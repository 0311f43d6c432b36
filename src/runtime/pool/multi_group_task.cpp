#include "runtime/pool/multi_group_task.h"

#include <algorithm>
#include <chrono>
#include <utility>
#include <vector>

#include "foundation/text/date_helpers.h"
#include "foundation/threads/panic.h"
#include "foundation/threads/stack_trace.h"
#include "foundation/threads/wait_group.h"
#include "foundation/variant/sprintf.h"
#include "platform/os/malloc_arenas.h"
#include "runtime/core/debug_mode.h"
#include "runtime/core/multi_group_task_lock.h"
#include "runtime/core/runtime_clock.h"

namespace utils {
namespace {

constexpr auto kIdlePass = std::chrono::milliseconds(100);
constexpr int kHousekeepingEvery = 10;  // idle passes
constexpr int kRenewAfterDrains = 64;  // groups a worker drained without a rest before it is renewed
// A worker renewed is not renewed again (nor the threads after it) sooner than the cooldown
// after. A renewal within twice the cooldown of the last doubles it, up to the longest; one
// later sets it back to the shortest: runs that end apart (waves of clients) each give their
// blocks back, while a load made of such runs at short intervals soon renews no more.
constexpr std::chrono::milliseconds kShortestRenewalCooldown = std::chrono::seconds(2);
constexpr std::chrono::milliseconds kLongestRenewalCooldown = std::chrono::minutes(10);
// The watcher stays until it has had no waiting group this long (read on the pool's clock), and
// the pool keeps workers above its minimum until it has needed no more than the minimum at once
// for as long (unless its load recurs): steady traffic with gaps between its bursts reuses the
// threads it has rather than starting new ones for each burst, and the workers of a burst go
// soon after it.
constexpr std::chrono::milliseconds kWorkerLinger = std::chrono::seconds(5);
// While the pool needs more than its minimum, it keeps the most workers it needed at once over
// this long. The most a steady load needs at once varies from moment to moment: a pool that kept
// only the peak of the last five seconds lost a worker whenever five seconds passed below the
// load's usual peak, and started one again at its next (a thread every few seconds).
constexpr std::chrono::milliseconds kLoadLinger = std::chrono::seconds(60);
// A worker that has just drained a group spins this long for the next one before it sleeps, and
// at most this many spin at once: posts in quick succession then find a worker awake and need
// not wake one (a sleeping thread takes several microseconds to wake).
constexpr auto kSpinFor = std::chrono::microseconds(50);
constexpr int kMaxSpinning = 2;

std::atomic<uint64_t> pool_serials{0};

// The pool whose worker runs on this thread, so that Stop from a task does not wait for itself.
thread_local const MultiGroupTask* tls_worker_pool = nullptr;

}  // namespace

MultiGroupTask::MultiGroupTask(Passkey)
    : serial_(pool_serials.fetch_add(1) + 1),
      clock_(SystemClockRef()),
      need_(kWorkerLinger / WorkerNeed::kSlots),
      load_need_(kLoadLinger / WorkerNeed::kSlots) {}

MultiGroupTask::~MultiGroupTask() {
  // Runs once no worker holds the pool, possibly on the last worker's own thread as it ends.
  for (auto& slot : workers_) {
    if (slot->thread.IsCurrent()) slot->thread.Detach();
    else slot->thread.Join();
  }
}

MultiGroupTaskRef NewMultiGroupTask() { return MultiGroupTask::Make(); }

// ---- Settings ----

MultiGroupTask& MultiGroupTask::ConfigMinWork(int32_t n) {
  config_min_work_num_.store(n, std::memory_order_relaxed);
  return *this;
}
MultiGroupTask& MultiGroupTask::ConfigMaxWork(int32_t n) {
  config_max_work_num_.store(n, std::memory_order_relaxed);
  return *this;
}
MultiGroupTask& MultiGroupTask::ConfigGrowIfTaskPiled(int32_t n) {
  config_grow_work_if_task_num_.store(n, std::memory_order_relaxed);
  return *this;
}
MultiGroupTask& MultiGroupTask::ConfigChannelMaxQueueSize(int32_t n) {
  channel_max_queue_size_.store(n, std::memory_order_relaxed);
  return *this;
}
MultiGroupTask& MultiGroupTask::ConfigFreeChannelTimeout(double secs) {
  free_channel_timeout_secs_.store(secs, std::memory_order_relaxed);
  return *this;
}
MultiGroupTask& MultiGroupTask::ConfigClock(std::shared_ptr<const Clock> clock) {
  std::lock_guard lock(config_mu_);
  clock_ = std::move(clock);
  return *this;
}

MultiGroupTask& MultiGroupTask::ConfigChannelMaxWorkNum(const Variant& key, int32_t n) {
  if (n < 0) n = 1;
  // Under the key's shard lock, like the making of its queue: a queue made meanwhile gets the limit.
  GroupTable::Shard& shard = groups_.shard(GroupTable::ShardOf(key));
  std::unique_lock lock(shard.mu);
  {
    std::lock_guard config(config_mu_);
    config_channel_max_work_num_[key] = n;
  }
  if (auto it = shard.map.find(key); it != shard.map.end()) it->second->SetWorkMax(n);
  return *this;
}

// ---- Life cycle ----

void MultiGroupTask::Start() {
  isTerminated_.store(0, std::memory_order_release);
  while (worker_num_.load(std::memory_order_relaxed) < config_min_work_num_.load(std::memory_order_relaxed)) {
    if (!checkGrowWork()) break;
  }
}

void MultiGroupTask::Terminate() {
  groups_.WithAllLocked([&] { isTerminated_.store(1, std::memory_order_release); });
  std::lock_guard lock(mu_);
  cv_.notify_all();
  watch_cv_.notify_all();
}

void MultiGroupTask::Stop() {
  Terminate();
  const int32_t self = tls_worker_pool == this ? 1 : 0;
  {
    std::unique_lock lock(mu_);
    // A thread that is being started may already have left: its handle comes with launching_ 0.
    exit_cv_.wait(lock, [&] { return worker_num_.load(std::memory_order_relaxed) <= self && launching_ == 0; });
  }
  for (auto& slot : TakeFinishedWorkers(true)) slot->thread.Join();
}

bool MultiGroupTask::Watching() const {
  std::lock_guard lock(mu_);
  return watching_;
}

// The slots of workers that have left (all: every slot but the calling thread's own).
std::list<std::shared_ptr<MultiGroupTask::WorkerSlot>> MultiGroupTask::TakeFinishedWorkers(bool all) {
  std::list<std::shared_ptr<WorkerSlot>> taken;
  std::lock_guard lock(mu_);
  for (auto it = workers_.begin(); it != workers_.end();) {
    WorkerSlot& slot = **it;
    const bool take = slot.thread.Joinable() && !slot.thread.IsCurrent() && (slot.done || all);
    if (take && slot.done) finished_.fetch_sub(1, std::memory_order_relaxed);
    if (take) taken.splice(taken.end(), workers_, it++);
    else ++it;
  }
  return taken;
}

// ---- Posting ----

const MultiGroupTask::ChannelRef& MultiGroupTask::MakeChannel(GroupTable::Shard& shard, const Variant& key) {
  std::lock_guard config(config_mu_);
  auto ch = std::make_shared<multi_group_task_channel>(key, channel_max_queue_size_.load(), clock_);
  if (auto it = config_channel_max_work_num_.find(key); it != config_channel_max_work_num_.end()) {
    ch->SetWorkMax(it->second);
  }
  channel_size_.fetch_add(1, std::memory_order_relaxed);
  return shard.map.emplace(key, std::move(ch)).first->second;
}

Error MultiGroupTask::PostTask(const Variant& key, MultiGroupTaskRecRef rec) {
  return Post(key, nullptr, std::move(rec));
}

Error MultiGroupTask::PostTask(GroupHandle& group, MultiGroupTaskRecRef rec) {
  return Post(group.key_, &group, std::move(rec));
}

Error MultiGroupTask::Post(const Variant& key, GroupHandle* group, MultiGroupTaskRecRef rec) {
  if (!rec) rec = MakeTaskRec<MultiGroupTaskRec>();
  // Its return addresses only: a post reads no debug information (a RelWithDebInfo host that
  // rendered each post's stack grew from 7 to 47 MiB of anonymous memory in its first seconds).
  if (InDebugMode()) rec->CallStack = CapturedStack::Take(1);
  rec->groupID = key;
  // Checked with the key's shard lock held (see groups_).
  const auto stopped = [&] { return isTerminated_.load(std::memory_order_relaxed) != 0; };
  static const char* const kStopped = "[停止工作]不能压入任务";
  // The handle's queue is current while it is not retired: the sweep retires a queue and takes it
  // out of the table in one exclusive hold of its shard's lock.
  if (group != nullptr) {
    std::unique_lock held(group->mu_);
    if (group->pool_serial_ == serial_ && group->ch_) {
      const ChannelRef ch = group->ch_;  // the handle may be refreshed by another post meanwhile
      const unsigned at = group->shard_;
      held.unlock();
      std::shared_lock lock(groups_.shard(at).mu);
      if (stopped()) return Error::New(kStopped);
      if (!ch->Retired()) return PushLocked(ch, rec);
    }
  }
  const unsigned at = GroupTable::ShardOf(key);
  GroupTable::Shard& shard = groups_.shard(at);
  const auto keep = [&](const ChannelRef& ch) {
    if (group == nullptr) return;
    std::lock_guard held(group->mu_);
    group->pool_serial_ = serial_;
    group->ch_ = ch;
    group->shard_ = at;
  };
  {
    std::shared_lock lock(shard.mu);
    if (stopped()) return Error::New(kStopped);
    if (auto it = shard.map.find(key); it != shard.map.end()) {
      keep(it->second);
      return PushLocked(it->second, rec);
    }
  }
  std::unique_lock lock(shard.mu);
  if (stopped()) return Error::New(kStopped);
  auto it = shard.map.find(key);
  const ChannelRef& ch = it != shard.map.end() ? it->second : MakeChannel(shard, key);
  keep(ch);
  return PushLocked(ch, rec);
}

Error MultiGroupTask::PushLocked(const ChannelRef& ch, const MultiGroupTaskRecRef& rec) {
  // Counted before the push, so that a worker never takes a task not yet counted as accepted.
  pushcnt_.fetch_add(1, std::memory_order_relaxed);
  bool want_worker = false;
  if (Error err = ch->Push(rec, want_worker)) {
    pushcnt_.fetch_sub(1, std::memory_order_relaxed);
    pushfailcnt_.fetch_add(1, std::memory_order_relaxed);
    return err;
  }
  if (want_worker) ScheduleWorker(ch);
  return Error();
}

int MultiGroupTask::WaitingGroups() const {
  const int served = idle_.load(std::memory_order_relaxed) + starting_.load(std::memory_order_relaxed) +
                     spinning_.load(std::memory_order_relaxed);
  return std::max(ready_.Count() - served, 0);
}

void MultiGroupTask::NoteNeed(SteadyTime now) {
  // Each waiting group would have needed one more worker than the busy ones. A worker on its
  // way between two sleeps (woken for a group another took, or at a housekeeping pass) is not
  // busy: counted so, a steady load's need grew with the wakes it made.
  NoteNeed(busy_.load(std::memory_order_relaxed) + WaitingGroups(), now);
}

void MultiGroupTask::NoteNeed(int need, SteadyTime now) {
  need_.Note(need, now);
  load_need_.Note(need, now);
}

void MultiGroupTask::WakeOneIfNeeded() {
  // A spinning worker takes the group without being woken; else one sleeping worker is woken,
  // unless every sleeping one has been woken already.
  const auto wanted = [&] { return spinning_.load() == 0 && idle_.load() > woken_.load(std::memory_order_relaxed); };
  if (!wanted()) return;
  {
    std::lock_guard lock(mu_);
    if (!wanted()) return;
    woken_.fetch_add(1, std::memory_order_relaxed);
  }
  cv_.notify_one();
}

void MultiGroupTask::ScheduleWorker(ChannelRef ch) {
  // The push and the looks after it are sequentially consistent, against those of a worker about
  // to sleep, to stop spinning or to leave (see ready_).
  const SteadyTime now = clock_->Steady();
  ready_.Push(std::move(ch), now);
  ServeWaiting(true);
  NoteNeed(now);
}

void MultiGroupTask::ServeWaiting(bool post) {
  WakeOneIfNeeded();
  const int waiting = WaitingGroups();
  const int32_t threshold = config_grow_work_if_task_num_.load(std::memory_order_relaxed);
  const int32_t workers = worker_num_.load();
  // At the maximum neither a post nor the watcher can start a worker: nothing to do here.
  const bool room = workers < config_max_work_num_.load(std::memory_order_relaxed);
  // A pool without workers always gets one, so an accepted task never sits in a pool that
  // nobody serves; else piled-up tasks start one more worker when a group waits for one.
  const bool grow = post && (workers == 0 || (room && waiting > 0 && threshold > 0 && TaskCnt() > threshold));
  if (grow) {
    checkGrowWork(workers != 0);
    return;
  }
  // A stopping pool starts no watcher: its workers drain what is ready before they leave.
  if (!room || waiting == 0 || isTerminated_.load(std::memory_order_acquire) != 0) return;
  bool watch = false;
  {
    std::lock_guard lock(mu_);
    if (watching_) {
      // Only a watcher that saw no waiting group needs telling; one that waits for the oldest
      // group's deadline looks again by then anyway.
      if (watcher_quiet_) watch_cv_.notify_one();
    } else {
      watching_ = true;
      watch = true;
    }
  }
  if (!watch) return;
  NoteStartedAgain(clock_->Steady());
  auto slot = std::make_shared<WorkerSlot>();
  {
    std::lock_guard lock(mu_);
    workers_.push_back(slot);
  }
  if (!StartThread("mgtask-watch", slot, true)) {
    std::lock_guard lock(mu_);
    watching_ = false;
  }
}

Error MultiGroupTask::PostTaskFunc(const Variant& key, TaskFunc fn) {
  return PostTask(key, MakeTaskRec<MultiGroupTaskRec>(std::move(fn), onTaskFuncNoArgs));
}

Error MultiGroupTask::PostTaskFuncArgs(const Variant& key, TaskArgsFunc fn, VariantList args) {
  return PostTask(key, MakeTaskRec<MultiGroupTaskRec>(std::move(fn), onTaskFuncArgs, std::move(args)));
}

Error MultiGroupTask::PostTaskArgs(const Variant& key, TaskRecFunc cb, VariantList args) {
  return PostTask(key, MakeTaskRec<MultiGroupTaskRec>(std::monostate{}, std::move(cb), std::move(args)));
}

Error MultiGroupTask::PostTaskArgsEx(const Variant& key, TaskArgsFunc fn, VariantList args) {
  return PostTaskFuncArgs(key, std::move(fn), std::move(args));
}

bool MultiGroupTask::WaitForFuncDone(const Variant& key, Duration timeout, TaskFunc fn) {
  auto done = std::make_shared<WaitGroup>();  // shared: the task may end after the wait gave up
  done->Add(1);
  Error err = PostTaskFunc(key, [fn = std::move(fn), done] {
    if (fn) fn();
    done->Done();
  });
  if (err) return false;
  return WaitFor(*done, timeout);
}

void MultiGroupTask::onTaskFuncNoArgs(MultiGroupTaskRec& rec) {
  if (auto* fn = std::get_if<TaskFunc>(&rec.paramFunc); fn && *fn) (*fn)();
}

void MultiGroupTask::onTaskFuncArgs(MultiGroupTaskRec& rec) {
  if (auto* fn = std::get_if<TaskArgsFunc>(&rec.paramFunc); fn && *fn) (*fn)(rec.Args);
}

// ---- Workers ----

void MultiGroupTask::JoinFinishedWorkers() {
  if (finished_.load(std::memory_order_relaxed) == 0) return;  // a late one is joined next time
  for (auto& slot : TakeFinishedWorkers(false)) slot->thread.Join();
}

bool MultiGroupTask::checkGrowWork(bool for_waiting_group, Renewal renewal) {
  JoinFinishedWorkers();
  auto slot = std::make_shared<WorkerSlot>();
  slot->renewal = renewal;
  {
    std::lock_guard lock(mu_);
    // A stopped pool starts no worker: Stop must not miss one it then could not join.
    if (isTerminated_.load(std::memory_order_acquire) != 0 ||
        worker_num_.load(std::memory_order_relaxed) + 1 > config_max_work_num_.load(std::memory_order_relaxed)) {
      return false;
    }
    // Posters that saw one group waiting at once start one worker for it, not one each: the
    // first start counts as on its way to the group before the next poster looks again here.
    if (for_waiting_group && WaitingGroups() == 0) return false;
    const int32_t workers = worker_num_.fetch_add(1, std::memory_order_relaxed) + 1;
    // The pool needed this worker, even when another takes the group first: it stays the
    // linger, instead of leaving at its first look to be started again at the next such wait.
    if (for_waiting_group) {
      const SteadyTime now = clock_->Steady();
      NoteNeed(workers, now);
      NoteStartedAgain(now);
    }
    ++starting_;
    workers_.push_back(slot);
  }
  if (StartThread("mgtask-worker", slot, false)) return true;
  std::lock_guard lock(mu_);
  worker_num_.fetch_sub(1, std::memory_order_relaxed);
  --starting_;
  exit_cv_.notify_all();
  return false;
}

// Starts the thread of a slot already in workers_; on failure the slot is taken out again.
bool MultiGroupTask::StartThread(const char* name, const std::shared_ptr<WorkerSlot>& slot, bool watcher) {
  {
    std::lock_guard lock(mu_);
    ++launching_;
  }
  // Counted before the thread runs, so that whatever it does is seen after its start is.
  thread_starts_.fetch_add(1, std::memory_order_relaxed);
  Thread thread;
  const Error err =
      thread.Start(name, [self = shared_from_this(), slot, watcher] { WorkerMain(self, slot, watcher); });
  std::lock_guard lock(mu_);
  --launching_;
  exit_cv_.notify_all();
  if (err) {
    thread_starts_.fetch_sub(1, std::memory_order_relaxed);
    workers_.remove(slot);
    return false;
  }
  slot->thread = std::move(thread);
  return true;
}

void MultiGroupTask::WorkerMain(std::shared_ptr<MultiGroupTask> self, std::shared_ptr<WorkerSlot> slot,
                                bool watcher) {
  if (watcher) {
    RunWithPanicHandler([&] { self->doWatch(*slot); });
    return;
  }
  tls_worker_pool = self.get();
  RunWithPanicHandler([&] { self->doWorker(*slot); });
  tls_worker_pool = nullptr;
}

// Starts a worker whenever the oldest waiting group has waited longer than one idle pass while no
// worker was free to take it; leaves once it has seen no such group for the linger and the pool
// has needed no more than its minimum for as long (when the workers above it go), or on stop.
void MultiGroupTask::doWatch(WorkerSlot& slot) {
  bool quiet = false;
  SteadyTime quiet_since{};
  std::unique_lock lock(mu_);
  while (isTerminated_.load(std::memory_order_acquire) == 0) {
    if (WaitingGroups() == 0) {
      // A post that makes a group wait wakes a quiet watcher, and so does a worker whose take
      // leaves one waiting (see ServeTheRest): it looks once a housekeeping pass.
      const SteadyTime now = clock_->Steady();
      if (!quiet) {
        quiet = true;
        quiet_since = now;
      } else if (now - quiet_since >= kWorkerLinger && LoadOver(now)) {
        NoteLeftForOverLoad(now);
        break;
      }
      watcher_quiet_ = true;
      clock_->WaitUntil(watch_cv_, lock, now + kHousekeepingEvery * kIdlePass);
      watcher_quiet_ = false;
      continue;
    }
    quiet = false;
    const auto oldest = ready_.OldestSince();  // none when the group was taken meanwhile
    const SteadyTime now = clock_->Steady();
    if (const SteadyTime due = (oldest ? *oldest : now) + kIdlePass; now < due) {
      clock_->WaitUntil(watch_cv_, lock, due);
      continue;
    }
    lock.unlock();
    const bool grown = checkGrowWork(true);
    lock.lock();
    // At the maximum, stopping, or the group was taken meanwhile: look again later.
    if (!grown) clock_->WaitUntil(watch_cv_, lock, clock_->Steady() + kIdlePass);
  }
  watching_ = false;
  // Joined by the next worker start, a worker's housekeeping pass or Stop.
  slot.done = true;
  finished_.fetch_add(1, std::memory_order_relaxed);
}

MultiGroupTask::ChannelRef MultiGroupTask::TakeReady(unsigned& cursor) {
  ChannelRef ch = ready_.Take(cursor);
  ServeTheRest(ch);
  return ch;
}

void MultiGroupTask::ServeTheRest(const ChannelRef& taken) {
  // More groups wait: one more worker is woken, so that a burst of groups is spread over the
  // workers, or the watcher is started or told when none is free (piled-up tasks start workers
  // at their posts only). Looked at after the taker no longer counts as on its way to a group:
  // a post that saw it so (and so saw its group covered) pushed before this look, which sees
  // the group.
  if (taken && ready_.Count() > 0) ServeWaiting(false);
}

bool MultiGroupTask::TryStartSpinning() {
  if (!SpinningHelps()) return false;
  int n = spinning_.load(std::memory_order_relaxed);
  while (n < kMaxSpinning) {
    if (spinning_.compare_exchange_weak(n, n + 1, std::memory_order_relaxed)) return true;
  }
  return false;
}

// Without any lock: returns when a group waits, the pool stops, or kSpinFor has passed. A spin
// of microseconds is timed in real time, not on the pool's clock: a ManualClock would hold it.
void MultiGroupTask::SpinForWork() const {
  const auto until = std::chrono::steady_clock::now() + kSpinFor;
  for (unsigned i = 1;; ++i) {
    if (ready_.Count() > 0 || isTerminated_.load(std::memory_order_relaxed) != 0) return;
    if (i % 32 == 0 && std::chrono::steady_clock::now() >= until) return;
    CpuRelax();
  }
}

void MultiGroupTask::NoteLeftForOverLoad(SteadyTime now) {
  left_for_over_load_at_.store(now.time_since_epoch().count(), std::memory_order_relaxed);
}

void MultiGroupTask::NoteStartedAgain(SteadyTime now) {
  const SteadyTime::rep left = left_for_over_load_at_.load(std::memory_order_relaxed);
  if (left != kNeverLeft && now - SteadyTime(SteadyTime::duration(left)) < kLoadLinger) {
    load_recurs_.store(true, std::memory_order_relaxed);
  }
}

bool MultiGroupTask::LoadOver(SteadyTime now) const {
  return !load_recurs_.load(std::memory_order_relaxed) &&
         need_.Peak(now) <= config_min_work_num_.load(std::memory_order_relaxed);
}

bool MultiGroupTask::AboveMinimum() const {
  return worker_num_.load(std::memory_order_relaxed) > config_min_work_num_.load(std::memory_order_relaxed);
}

bool MultiGroupTask::TryLeave(int32_t keep) {
  // One leave per look down to keep, however many workers look at once. Against a poster's push
  // and look at worker_num_: the poster sees this worker gone (and starts one when none is
  // left), or this worker sees the poster's group and stays for it.
  int32_t n = worker_num_.load();
  do {
    if (n <= keep) return false;
  } while (!worker_num_.compare_exchange_weak(n, n - 1));
  if (ready_.Count() > 0) {
    worker_num_.fetch_add(1, std::memory_order_relaxed);
    return false;
  }
  return true;
}

void MultiGroupTask::doWorker(WorkerSlot& slot) {
  multi_group_task_channel::Batch batch;  // the tasks taken from the group being drained
  unsigned cursor = static_cast<unsigned>(GetCurrentTaskID());  // spreads the workers over the ready lists
  int idle = 0;
  bool worked = false;
  int drains = 0;  // groups this worker drained since it last rested (idle a housekeeping period)
  // A worker stops counting as one on its way to a group (starting, spinning or idle) only after
  // its look, so that WaitingGroups never counts a group it is about to take as one that waits.
  ChannelRef ch = ready_.Take(cursor);
  starting_.fetch_sub(1);
  ServeTheRest(ch);
  std::unique_lock lock(mu_, std::defer_lock);
  for (;;) {
    if (ch) {
      // Of the workers that take groups needed at once, the last to get here sees them all busy.
      busy_.fetch_add(1, std::memory_order_relaxed);
      NoteNeed(clock_->Steady());
      doChannelWork(*ch, batch);
      busy_.fetch_sub(1, std::memory_order_relaxed);
      ++drains;
      // Read after the drain ended: either ReleaseGroup saw the queue idle, or this sees its ask.
      if (ch->ReleaseAsked()) DropIfIdle(ch);
      ch.reset();  // a queue that the sweep dropped meanwhile goes here, with no lock held
      // A pool whose workers always find the next group at once still sweeps when it is due.
      doIdle();
      idle = 0;
      worked = true;
    }
    // Read before the look: every post accepted before the stop has scheduled its group by the
    // time the stop is seen (see groups_).
    const bool stopping = isTerminated_.load(std::memory_order_acquire) != 0;
    ch = TakeReady(cursor);
    if (ch) continue;
    if (stopping) {
      lock.lock();
      worker_num_.fetch_sub(1, std::memory_order_relaxed);
      break;
    }
    if (worked && TryStartSpinning()) {
      worked = false;
      SpinForWork();
      ch = ready_.Take(cursor);
      // A poster that saw this worker spinning woke nobody: the look after this store sees the
      // poster's group, the next take's when no group was taken, else ServeTheRest's (made only
      // now: counted as spinning, this worker would wake nobody for the groups it leaves).
      spinning_.fetch_sub(1);
      ServeTheRest(ch);
      continue;
    }
    worked = false;
    lock.lock();
    if (idle % kHousekeepingEvery == 0) {
      // A worker above the minimum leaves while the pool has more workers than it needed at
      // once over the last minute, or, once it has needed no more than its minimum for five
      // seconds and its load does not recur, more than the minimum (a leave that the minute's
      // peak alone would not have allowed is noted, to tell a load that comes back). Every
      // worker that stays, at the minimum or above it, asks for the sweep: a pool that its load
      // holds above the minimum sweeps as one at rest does. The queues this worker drained have
      // let their tasks go: what they held goes back.
      if (idle == 0) platform::os::TrimMemorySoon();
      const bool above = AboveMinimum();
      const int32_t minimum = config_min_work_num_.load(std::memory_order_relaxed);
      const SteadyTime now = clock_->Steady();
      const int32_t minute_peak = load_need_.Peak(now);
      if (minute_peak <= minimum) load_recurs_.store(false, std::memory_order_relaxed);
      const bool over = LoadOver(now);
      if (above && TryLeave(over ? minimum : minute_peak)) {
        if (over && minute_peak > minimum) NoteLeftForOverLoad(now);
        break;
      }
      lock.unlock();
      JoinFinishedWorkers();
      doIdle();
      // A worker at the minimum that drained a burst's worth of groups without a rest hands
      // its place to a fresh thread as it begins to rest (idle a housekeeping period) and
      // ends: the blocks it cached meanwhile, freed blocks from all over the burst's pages
      // (glibc keeps up to seven of each small size a thread, and the record cache its own),
      // go back with it, which nothing else can make glibc do; they kept 1.5 MiB of pages after
      // 256 WebSocket clients left. A load that never lets it rest renews none, nor one whose
      // runs between rests are short; the cooldown bounds the rest.
      if (idle >= kHousekeepingEvery) {
        const Renewal& last = slot.renewal;
        const bool renew = !above && drains >= kRenewAfterDrains && (!last.at || now - *last.at >= last.cooldown);
        drains = 0;
        if (renew) {
          Renewal next{now, kShortestRenewalCooldown};
          if (last.at && now - *last.at < 2 * last.cooldown) {
            next.cooldown = std::min<Duration>(2 * last.cooldown, kLongestRenewalCooldown);
          }
          ReleaseCachedRecords();  // the shared stores too
          worker_num_.fetch_sub(1);  // first: counted twice, either worker could leave as spare
          if (checkGrowWork(false, next)) {
            lock.lock();
            break;
          }
          worker_num_.fetch_add(1);
        }
      }
      lock.lock();
    }
    // The idle passes up to the next housekeeping pass do nothing but sleep: they are slept in
    // one wait (a post or a stop ends it early), so that an idle worker wakes once a second.
    const int passes = kHousekeepingEvery - idle % kHousekeepingEvery;
    const SteadyTime slept_from = clock_->Steady();
    idle_.fetch_add(1);  // before the last look (see ready_)
    const bool sleep = ready_.Count() == 0 && isTerminated_.load(std::memory_order_acquire) == 0;
    if (sleep) clock_->WaitUntil(cv_, lock, slept_from + passes * kIdlePass);
    ch = ready_.Take(cursor);  // while counted idle, with mu_ held as the watcher's looks are
    idle_.fetch_sub(1);  // before the look of ServeTheRest
    if (sleep && woken_.load(std::memory_order_relaxed) > 0) woken_.fetch_sub(1, std::memory_order_relaxed);
    woken_.store(std::min(woken_.load(std::memory_order_relaxed), idle_.load(std::memory_order_relaxed)),
                 std::memory_order_relaxed);
    if (sleep && !ch) {
      const auto slept = clock_->Steady() - slept_from;
      idle += std::clamp(static_cast<int>(slept / kIdlePass), 1, passes);
    }
    lock.unlock();
    ServeTheRest(ch);
  }
  // Joined by the next worker start, another worker's housekeeping pass or Stop. A leaving
  // thread joins nobody itself: two leaving at once would wait for each other.
  slot.done = true;
  finished_.fetch_add(1, std::memory_order_relaxed);
  exit_cv_.notify_all();
}

void MultiGroupTask::doChannelWork(multi_group_task_channel& ch, multi_group_task_channel::Batch& batch) {
  if (!ch.tryBeginWork(batch)) return;
  do {
    popcnt_.fetch_add(static_cast<int32_t>(batch.size()), std::memory_order_relaxed);
    while (!batch.empty()) {
      MultiGroupTaskRecRef rec = std::move(batch.front());
      batch.pop_front();
      ch.Started();
      if (isTerminated_.load(std::memory_order_acquire) != 0) rec->err = Error::New("[工作停止]请勿执行耗时操作");
      rec->CallBack();
    }
  } while (ch.TakeMore(batch));
}

// ---- Idle-group sweep ----

void MultiGroupTask::doIdle() {
  const double timeout = free_channel_timeout_secs_.load(std::memory_order_relaxed);
  if (timeout <= 0) return;
  // The interval between sweeps is the timeout: a group is dropped at most one interval (and the
  // wait for the next worker to ask) after it has been idle longer than the timeout.
  if (!sweep_turn_.TryTake(clock_->Steady(), timeout)) return;
  cleanup(timeout);
  sweep_turn_.Done();
}

void MultiGroupTask::cleanup(double timeout_secs) {
  // Destroyed once the lock is given up: a key may hold the last reference to an object whose
  // destructor uses this pool.
  std::vector<std::pair<Variant, ChannelRef>> removed;
  for (unsigned i = 0; i < GroupTable::kShards; ++i) {
    GroupTable::Shard& shard = groups_.shard(i);
    std::unique_lock lock(shard.mu);
    for (auto it = shard.map.begin(); it != shard.map.end();) {
      if (it->second->tryMarkCleanup(timeout_secs)) {
        removed.emplace_back(it->first, std::move(it->second));
        it = shard.map.erase(it);
        channel_size_.fetch_sub(1, std::memory_order_relaxed);
      } else {
        ++it;
      }
    }
  }
}

void MultiGroupTask::ReleaseGroup(const Variant& key) {
  ChannelRef ch = groups_.Find(key);
  if (!ch) return;
  ch->AskRelease();
  DropIfIdle(ch);
}

void MultiGroupTask::DropIfIdle(const ChannelRef& ch) {
  ChannelRef removed;  // destroyed once the lock is given up, as in cleanup
  GroupTable::Shard& shard = groups_.shard(GroupTable::ShardOf(ch->id()));
  std::unique_lock lock(shard.mu);
  auto it = shard.map.find(ch->id());
  if (it == shard.map.end() || it->second != ch || !ch->tryRetireIdle()) return;
  removed = std::move(it->second);
  shard.map.erase(it);
  channel_size_.fetch_sub(1, std::memory_order_relaxed);
}

}  // namespace utils
