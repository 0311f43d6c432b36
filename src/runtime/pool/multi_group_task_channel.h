// multi_group_task_channel: the FIFO queue of one group of the worker pool, with its own lock.
//
// Draining rights: a worker may drain the queue only while the number of draining workers stays
// within work_max_cnt (1 in a new queue, so one group's tasks run one at a time in posting
// order; 0 means no limit). The pool keeps a list of queues waiting for a worker; Push says when
// the queue needs one more entry in that list (it holds tasks that no draining or already
// scheduled worker will take), and Pop ends a worker's draining right in the same locked step
// in which it finds the queue empty. So a task is never left in a queue that no worker will
// visit, and workers need not poll queues. The queue keeps no task after it was taken or
// refused.
//
// A worker draining a serial queue (limit 1) takes every waiting task in one locked step and runs
// them in order without the lock; queue_size still counts each of them until the worker starts
// it (Started), so the queue's limit and its reports mean what they mean for one-by-one taking.
#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "foundation/core/error.h"
#include "foundation/threads/stack_trace.h"
#include "foundation/variant/clock.h"
#include "foundation/variant/variant.h"
#include "runtime/core/sync_cycle_list.h"
#include "runtime/pool/multi_group_task_rec.h"

namespace utils {

class multi_group_task_channel {
 public:
  multi_group_task_channel(Variant id, int32_t max_queue_size, std::shared_ptr<const Clock> clock);

  const Variant& id() const { return id_; }

  // Appends rec, or refuses it: "队列[%v]被标记为不可用,请重新进行压入！" once retired,
  // "队列[%v]超过堆积数量[%d]！" when max_queue_size tasks wait (the poster's call stack is then
  // kept as that of the last refused task). want_worker is set when the pool must
  // schedule one more worker for this queue.
  Error Push(const MultiGroupTaskRecRef& rec, bool& want_worker);

  using Batch = std::deque<MultiGroupTaskRecRef>;

  // A scheduled worker takes its draining right and the first tasks into the empty batch (all
  // that wait in a serial queue, else the oldest); false when there is nothing to drain or the
  // queue already has as many workers as it allows.
  bool tryBeginWork(Batch& batch);
  // Refills the empty batch the same way; finding no task ends the caller's draining right
  // (endWork) and answers false.
  bool TakeMore(Batch& batch);
  // The worker starts one task of its batch: it no longer counts as waiting.
  void Started() { queue_size_.fetch_sub(1, std::memory_order_relaxed); }
  bool Retired() const { return state_.load(std::memory_order_relaxed) != 0; }

  // Retires the queue when it has been idle (no tasks, no worker, none scheduled) for more than
  // timeout_secs since its last drain ended; a queue that never finished a drain is kept.
  bool tryMarkCleanup(double timeout_secs);
  // Retires the queue when it is idle now, however briefly (a queue given up by its owner).
  bool tryRetireIdle();
  // The key's owner will post no more: the queue goes as soon as it is idle.
  void AskRelease() { release_asked_.store(true); }
  bool ReleaseAsked() const { return release_asked_.load(); }

  void SetWorkMax(int32_t n) { work_max_cnt_.store(n, std::memory_order_relaxed); }

  Duration GetBusyDuration() const;
  std::string StatusString() const;
  std::string String() const;  // JSON
  std::string SimpleStatus() const;

  // Sort keys of the pool's report.
  int32_t queue_size() const { return queue_size_.load(std::memory_order_relaxed); }
  int32_t push_err_n() const { return push_err_n_.load(std::memory_order_relaxed); }
  bool HasFailTask() const;

 private:
  const Variant id_;
  const int32_t max_queue_size_;
  const std::shared_ptr<const Clock> clock_;

  std::atomic<int32_t> state_{0};  // 0 usable, 1 retired
  std::atomic<int32_t> task_current_work_cnt_{0};
  std::atomic<int32_t> work_max_cnt_{1};
  std::atomic<uint32_t> push_cnt_{0};
  std::atomic<int32_t> queue_size_{0};
  std::atomic<int32_t> push_err_n_{0};
  std::atomic<bool> release_asked_{false};

  void TakeLocked(Batch& batch);
  bool IdleLocked() const;  // with mu_: no tasks, no worker, none scheduled

  mutable std::mutex mu_;  // guards the fields below and every change of the counts above but queue_size_'s fall
  Batch dataQueue_;
  int32_t scheduled_ = 0;  // entries of the pool's waiting list for this queue, not yet taken
  std::optional<SteadyTime> last_activity_;
  Time last_exec_start_T_;
  SteadyTime last_exec_start_steady_{};
  uint64_t last_goroute_id_ = 0;
  // Only the call stacks of the last accepted and the last refused task are kept: a task record
  // holds what its function captured, which must go once the task has run (or was refused).
  CapturedStack last_push_callstack_;
  std::optional<CapturedStack> last_push_fail_callstack_;
  std::unique_ptr<SyncCycleList> entryInfo_;  // debug mode only
};

}  // namespace utils
