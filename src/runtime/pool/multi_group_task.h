// MultiGroupTask: a pool of worker threads serving one FIFO queue per group key. Tasks posted
// under one key run one after another in posting order (unless the group is given a higher
// worker limit); tasks of different keys run in parallel on as many workers as the pool has.
//
// Workers sleep on a condition variable and wake when a group needs a worker; a worker that has
// just drained a group first spins for a few microseconds looking for the next one, and a post
// wakes a sleeping worker only when no worker is spinning or already woken for it. A worker
// drains a serial group's waiting tasks in one take (its lock is taken once per take, not per
// task). Groups waiting for a worker go into ready lists split by posting thread, and the group
// table is split into shards by key, so that posts on different threads and to different keys
// seldom meet on one lock; a post takes the pool's own lock only to wake or start a worker or
// the watcher. The pool keeps
// config_min_work_num workers and grows by one worker, up to config_max_work_num, on
// small-stack threads:
//  - on a post, while more than config_grow_work_if_task_num tasks are pending and a group waits
//    with no idle worker to take it (tasks queued behind a busy serial group alone start no
//    worker: another worker could not run them);
//  - whenever a group has waited for a worker longer than one idle pass (100 ms) while no worker
//    was idle, so that workers blocked in long tasks never hold up the other groups. A watcher
//    thread runs for this while groups wait and every worker is busy: a post that leaves a group
//    waiting starts or wakes it, and so does a worker whose take leaves one (a post that saw that
//    worker still on its way to a group took its group as covered).
// A worker above the minimum leaves at a housekeeping pass (every tenth idle pass of 100 ms, the
// first right after a drain; the nine passes between are slept in one wait) while the pool has
// more workers than it needed at once at any moment of the last minute on its clock (the busy
// workers and the groups waiting for one, noted at each post and take, and the count a start
// for a waiting group made: WorkerNeed), or, once it has needed no more than its minimum for
// five seconds, more than the minimum; one worker leaves per look, so the pool shrinks to its
// recent peak, not below it. A pool that has to start a worker again within a minute of
// letting one go that way (a load that comes back at intervals: timers every ten seconds)
// keeps to the minute's peak alone until it has needed no more than its minimum for a minute
// (and so does one that starts the watcher again that soon). Posters that see one group
// waiting at once start one worker for it. The watcher leaves once it has seen no waiting
// group for five seconds and the workers above the minimum may go that way. So a
// steady load keeps the threads of its peaks instead of starting some whenever a peak comes
// back, and once a burst is over its workers go.
// A worker at the minimum that drained 64 groups or more without a rest (a second idle) hands
// its place to a fresh thread as it begins to rest: the freed blocks that glibc's per-thread
// cache and the record cache kept from that run go back with it. The thread is not renewed in
// turn within a cooldown of two seconds, doubled (up to ten minutes) for each renewal that
// comes within twice the cooldown of the last, so that a load of such runs at short intervals
// soon starts no more. Every wait of the
// workers and the watcher, and the time a group has waited, are on the pool's clock (the spin
// alone is real time), so a test with a ManualClock decides when they look again: only a post,
// a stop or an Advance past a wait's end wakes them. No thread is ever detached: the thread of
// a worker or watcher that left is joined by the next worker start, the next housekeeping pass
// of a worker that stays, or Stop. A group idle for more than free_channel_timeout_secs after
// its last drain loses its queue at the next sweep; a post racing that sweep goes to a fresh
// queue, never lost. The sweep runs once per timeout on the pool's clock, however many workers
// the pool has: every worker asks for it after each drain and at each housekeeping pass where
// it stays, and the first to ask once it is due runs it (so within a second of its due time
// while any worker is free; a pool whose workers have all left sweeps after its next post's
// drain).
//
// Ownership: pools are made by NewMultiGroupTask and held by shared_ptr; each worker holds a
// reference, so the pool lives while workers run. Stop (or Terminate) ends them: queued tasks
// still run (with err set), then workers leave and are joined. Stop from one of the pool's own
// tasks waits for the other workers only. The pool keeps no task once it has run: a task's
// function and what it captured are destroyed on the worker right after the call, with no lock
// of the pool held; queues and keys that the sweep drops are destroyed after its lock is given
// up, so a destructor they run may use the pool (post, stop it) freely.
//
// Settings (Config...) are meant for set-up time but are safe at any time. Tasks run inside the
// panic wrapper while CatchPanic is on.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <limits>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>

#include "foundation/core/error.h"
#include "foundation/threads/thread.h"
#include "foundation/variant/clock.h"
#include "foundation/variant/variant.h"
#include "foundation/variant/variant_hash.h"
#include "runtime/pool/multi_group_task_channel.h"
#include "runtime/pool/multi_group_task_ready.h"
#include "runtime/pool/multi_group_task_rec.h"
#include "runtime/pool/multi_group_task_rec_cache.h"
#include "runtime/pool/multi_group_task_sign.h"
#include "runtime/pool/multi_group_task_table.h"
#include "runtime/pool/sweep_turn.h"
#include "runtime/pool/worker_need.h"

namespace utils {

class MultiGroupTask : public std::enable_shared_from_this<MultiGroupTask> {
  struct Passkey {};

 public:
  explicit MultiGroupTask(Passkey);
  ~MultiGroupTask();
  MultiGroupTask(const MultiGroupTask&) = delete;
  MultiGroupTask& operator=(const MultiGroupTask&) = delete;

  static std::shared_ptr<MultiGroupTask> Make() { return std::make_shared<MultiGroupTask>(Passkey{}); }

  std::string Id;  // the owner's name for the pool; set before sharing it

  // ---- Settings (each returns the pool) ----
  MultiGroupTask& ConfigMinWork(int32_t n);
  MultiGroupTask& ConfigMaxWork(int32_t n);
  MultiGroupTask& ConfigGrowIfTaskPiled(int32_t n);
  MultiGroupTask& ConfigChannelMaxQueueSize(int32_t n);  // for queues made from now on
  // The worker limit of one group (0: no limit; negative counts as 1), applied at once when the
  // group's queue exists and to every queue made for the key later.
  MultiGroupTask& ConfigChannelMaxWorkNum(const Variant& key, int32_t n);
  MultiGroupTask& ConfigFreeChannelTimeout(double secs);  // 0 or less: groups are never dropped
  MultiGroupTask& ConfigClock(std::shared_ptr<const Clock> clock);  // for tests; before Start and any post
  int32_t GetChannelMaxQueueSize() const { return channel_max_queue_size_.load(std::memory_order_relaxed); }

  // ---- Life cycle ----
  void Start();      // clears the stop flag and starts workers up to the minimum
  void Terminate();  // refuses posts from now on; workers drain what is queued, then leave
  void Stop();       // Terminate, then wait until the workers have left and join them
  bool IsTerminated() const { return isTerminated_.load(std::memory_order_acquire) != 0; }
  // Tasks accepted and not yet taken by a worker: accepted less taken, so a post and a take each
  // change one counter.
  int32_t TaskCnt() const {
    return static_cast<int32_t>(static_cast<uint32_t>(pushcnt_.load(std::memory_order_relaxed)) -
                                static_cast<uint32_t>(popcnt_.load(std::memory_order_relaxed)));
  }
  int32_t WorkerNum() const { return worker_num_.load(std::memory_order_relaxed); }
  int32_t ChannelSize() const { return channel_size_.load(std::memory_order_relaxed); }
  int32_t PushCnt() const { return pushcnt_.load(std::memory_order_relaxed); }
  int32_t PopCnt() const { return popcnt_.load(std::memory_order_relaxed); }
  int32_t PushFailCnt() const { return pushfailcnt_.load(std::memory_order_relaxed); }
  // Threads started for the pool so far (workers and the watcher).
  int64_t ThreadStarts() const { return thread_starts_.load(std::memory_order_relaxed); }
  // The watcher thread runs: from the post that starts it until it has left.
  bool Watching() const;

  // A group held by a poster that posts to one key often (a subscription): it keeps the group's
  // queue, so that a post through it skips the lookup by key. A queue that the idle sweep has
  // dropped meanwhile is replaced, at the next post, by the key's current one (made afresh when
  // needed), so the handle may outlive its group. Safe for concurrent posts; meant for one pool
  // (a post to another pool looks the key up there).
  class GroupHandle {
   public:
    explicit GroupHandle(Variant key) : key_(std::move(key)) {}
    GroupHandle(const GroupHandle&) = delete;
    GroupHandle& operator=(const GroupHandle&) = delete;
    const Variant& key() const { return key_; }

   private:
    friend class MultiGroupTask;
    const Variant key_;
    std::mutex mu_;  // guards the two below
    uint64_t pool_serial_ = 0;
    std::shared_ptr<multi_group_task_channel> ch_;
    unsigned shard_ = 0;  // of the pool's group table, where ch_ is kept
  };

  // ---- Posting: none on success; safe from any thread ----
  // "[停止工作]不能压入任务" after Terminate or Stop; the group queue's refusal when it is full.
  Error PostTask(const Variant& key, MultiGroupTaskRecRef rec);
  Error PostTask(GroupHandle& group, MultiGroupTaskRecRef rec);  // to the group's key
  Error PostTaskFunc(const Variant& key, TaskFunc fn);
  Error PostTaskFuncArgs(const Variant& key, TaskArgsFunc fn, VariantList args);
  Error PostTaskArgs(const Variant& key, TaskRecFunc cb, VariantList args);
  Error PostTaskArgsEx(const Variant& key, TaskArgsFunc fn, VariantList args);
  // Posts fn under key and waits for it at most timeout; true when fn finished in time (false at
  // once when the post is refused).
  bool WaitForFuncDone(const Variant& key, Duration timeout, TaskFunc fn);

  // The runners of PostTaskFunc and PostTaskFuncArgs: call the record's function (with its
  // Args); nothing when it holds none.
  static void onTaskFuncNoArgs(MultiGroupTaskRec& rec);
  static void onTaskFuncArgs(MultiGroupTaskRec& rec);

  // ---- Housekeeping: the idle-group sweep that workers run; tests call it directly ----
  void doIdle();  // sweeps when the sweep is due and no other thread runs it
  // The owner of key will post no more under it (a finished timer task, a closed connection):
  // its queue is dropped as soon as it is idle, now or when the drain under way ends, rather
  // than one idle timeout later, so that keys used once do not pile up between sweeps. A later
  // post under key makes a fresh queue, as after the sweep; runs of one key still never overlap.
  void ReleaseGroup(const Variant& key);

  // ---- Reports ----
  std::string StatusString() const;
  std::string Details(bool all) const { return DetailsEx(all, 0); }
  std::string DetailsEx(bool all, int count) const;
  std::string GroupStatus(const Variant& key) const;        // "NULL" for an unknown key
  std::string GroupSimpleStatus(const Variant& key) const;  // "NULL" for an unknown key
  std::string GroupJSON(const Variant& key) const;          // "NULL" for an unknown key

  // ---- Signal groups ----
  bool SignRegister(const Variant& signal_id, const Variant& group_id, SignFunc cb);
  bool SignUnRegister(const Variant& signal_id);
  bool SignTrigger(const Variant& group_id, SignDoneFunc done, VariantList args);
  int SignCount() const;
  int SignGroupCount() const;
  void CleanUseless();
  void ConfigRemoveFlag(int flag);  // 0: a group emptied by SignUnRegister goes at once

 private:
  using ChannelRef = std::shared_ptr<multi_group_task_channel>;
  struct Renewal {
    std::optional<SteadyTime> at;  // when the worker a thread replaces handed its place over
    Duration cooldown;             // until the thread may be renewed in turn, from then
  };
  struct WorkerSlot {
    Thread thread;
    bool done = false;  // guarded by mu_
    Renewal renewal{};  // set before the thread starts
  };

  // Posts to the key's queue, kept in group when one is given.
  Error Post(const Variant& key, GroupHandle* group, MultiGroupTaskRecRef rec);
  Error PushLocked(const ChannelRef& ch, const MultiGroupTaskRecRef& rec);  // with the queue's shard lock held
  const ChannelRef& MakeChannel(GroupTable::Shard& shard, const Variant& key);  // with shard's lock exclusive
  void ScheduleWorker(ChannelRef ch);
  // Starts a worker, below the maximum and unless stopping; with for_waiting_group, only while a
  // group waits that no idle, spinning or starting worker will take; renewal when it replaces
  // a worker.
  bool checkGrowWork(bool for_waiting_group = false, Renewal renewal = {});
  int WaitingGroups() const;  // groups in ready_ that no idle, spinning or starting worker will take
  void NoteNeed(SteadyTime now);  // the busy workers and the waiting groups, into need_ and load_need_
  void NoteNeed(int need, SteadyTime now);
  bool StartThread(const char* name, const std::shared_ptr<WorkerSlot>& slot, bool watcher);
  static void WorkerMain(std::shared_ptr<MultiGroupTask> self, std::shared_ptr<WorkerSlot> slot, bool watcher);
  void doWorker(WorkerSlot& slot);
  void doWatch(WorkerSlot& slot);
  void SpinForWork() const;
  ChannelRef TakeReady(unsigned& cursor);
  // After a push (post), or a take that left groups ready: wakes a worker for a waiting group,
  // or starts one (after a post only) or the watcher.
  void ServeWaiting(bool post);
  void ServeTheRest(const ChannelRef& taken);  // ServeWaiting(false) when taken is a group and more are ready
  void WakeOneIfNeeded();  // wakes a sleeping worker for a waiting group that nobody looks for
  bool TryStartSpinning();
  bool AboveMinimum() const;
  // The pool has needed no more than its minimum for five seconds, and its load does not recur.
  bool LoadOver(SteadyTime now) const;
  void NoteLeftForOverLoad(SteadyTime now);  // a worker above the minimum, or the watcher, left so
  void NoteStartedAgain(SteadyTime now);     // one is started for a waiting group: the load recurs when soon after
  // With mu_: a worker leaves while the pool has more than keep workers, unless a group waits.
  bool TryLeave(int32_t keep);
  void doChannelWork(multi_group_task_channel& ch, multi_group_task_channel::Batch& batch);
  void cleanup(double timeout_secs);
  void DropIfIdle(const ChannelRef& ch);  // takes ch out of the table when it is idle and still there
  std::list<std::shared_ptr<WorkerSlot>> TakeFinishedWorkers(bool all);
  void JoinFinishedWorkers();  // the threads of workers (and the watcher) that have left
  MultiGroupTaskSignGroupRef checkGetSignGroup(const Variant& group_id, bool create);
  void onSignTask(MultiGroupTaskRec& rec);

  // Posters write pushcnt_ and workers popcnt_: each on a cache line of its own, apart from the
  // fields that posts only read.
  alignas(64) std::atomic<int32_t> pushcnt_{0};
  alignas(64) std::atomic<int32_t> popcnt_{0};
  alignas(64) std::atomic<int32_t> isTerminated_{0};
  const uint64_t serial_;  // tells this pool's group handles from another's
  std::atomic<int32_t> worker_num_{0};
  std::atomic<int32_t> pushfailcnt_{0};
  std::atomic<int32_t> channel_size_{0};
  std::atomic<int64_t> thread_starts_{0};
  std::atomic<int32_t> config_grow_work_if_task_num_{5};
  std::atomic<int32_t> config_max_work_num_{1024};
  std::atomic<int32_t> config_min_work_num_{5};
  std::atomic<int32_t> channel_max_queue_size_{4096};
  std::atomic<double> free_channel_timeout_secs_{60.0};
  std::atomic<int> config_remove_flag_{1};

  // channelMap. Posts hold their key's shard lock shared from the stop check to the scheduling of
  // a worker, and Terminate sets the stop flag with every shard lock held exclusively, so that no
  // worker leaves on a stop while an accepted task is still on its way.
  GroupTable groups_;

  std::mutex config_mu_;  // guards the two below; taken after a shard lock of groups_
  std::shared_ptr<const Clock> clock_;
  std::unordered_map<Variant, int32_t> config_channel_max_work_num_;

  // Queues waiting for a worker. Posters and workers reach them without mu_: a poster takes mu_
  // only to wake a sleeping worker, to start one or the watcher. A worker about to sleep counts
  // itself in idle_ before it looks at ready_ a last time (one that stops spinning or leaves
  // likewise changes spinning_ or worker_num_ first), and a poster looks at those counts after
  // its push, all sequentially consistent: so either the worker sees the group or the poster
  // sees the worker and wakes it (or starts one).
  ReadyGroups ready_;
  std::atomic<int> idle_{0};      // workers waiting on cv_ (changed with mu_ held)
  std::atomic<int> woken_{0};     // of those, woken by a post and not back yet (changed with mu_ held)
  std::atomic<int> spinning_{0};  // workers spinning for work
  std::atomic<int> starting_{0};  // workers started that have not reached their loop yet
  std::atomic<int> busy_{0};      // workers draining a group (relaxed: for need_ only)
  // The most workers needed at once over the last five seconds and over the last minute of the
  // pool's clock: the workers above the second leave, and those above the minimum once the
  // first is at most the minimum. Relaxed: a stale read only delays or hastens one leave.
  WorkerNeed need_;
  WorkerNeed load_need_;
  // Set when the pool starts a worker or the watcher for a waiting group within a minute of
  // letting one go because its load was over (timers that post a round every ten seconds): from
  // then on the workers above the minimum go by the minute's peak only, and the watcher stays,
  // until the pool has needed no more than its minimum for a minute.
  static constexpr SteadyTime::rep kNeverLeft = std::numeric_limits<SteadyTime::rep>::min();
  std::atomic<bool> load_recurs_{false};
  std::atomic<SteadyTime::rep> left_for_over_load_at_{kNeverLeft};  // since the clock's epoch
  SweepTurn sweep_turn_;  // when the idle-group sweep is due, and which worker runs it

  mutable std::mutex mu_;  // guards the fields below
  std::condition_variable cv_;        // work for idle workers, or stop
  std::condition_variable exit_cv_;   // a worker left
  std::condition_variable watch_cv_;  // for the watcher: stop
  bool watching_ = false;    // the watcher thread runs
  bool watcher_quiet_ = false;  // it waits without a waiting group in sight
  int launching_ = 0;        // threads being started whose handle is not stored yet
  std::list<std::shared_ptr<WorkerSlot>> workers_;  // the workers' and the watcher's threads
  std::atomic<int> finished_{0};  // slots of workers_ marked done (changed with mu_ held)

  mutable std::mutex sign_mu_;  // guards the two tables and the membership of their groups
  std::unordered_map<Variant, MultiGroupTaskSignRecRef> signMap_;
  std::unordered_map<Variant, MultiGroupTaskSignGroupRef> signGroupMap_;
};

using MultiGroupTaskRef = std::shared_ptr<MultiGroupTask>;

// A pool with queue limit 4096, idle timeout 60 s, 5 to 1024 workers, growth threshold 5; not
// started (workers start with Start, or with the first post).
MultiGroupTaskRef NewMultiGroupTask();

}  // namespace utils
