// QueueTask: a bounded first-in-first-out queue of argument lists served by a small, growable
// set of worker threads. Producers Push argument lists; each worker runs in the first mode that
// has a callback:
//   interval  onIntervalCb is called again at once while entries remain, else after the idle
//             sleep; it drains the queue itself (PopTaskArgMaxFunc). A push does not wake it, so
//             entries collect into batches of one interval.
//   work      each popped entry goes to on_work_task_cb with the worker's record.
//   task      each popped entry goes to ontaskcb.
//   none      the workers only sleep ("[QueueTask.Start()]回调事件没有赋值！" at Start).
// In work and task mode an idle worker waits on a condition variable for at most the idle sleep
// and wakes at once on a push. Before each idle wait the idle callback runs; the time waited is
// added to the worker's idle time (reset by every entry it handles). A worker idle for more than
// the idle exit time (1 s) leaves while more than min_work_cnt workers run. The idle sleep and
// the idle time are read on the queue's clock (ConfigClock; the system clock by default).
//
// Push refuses with "任务已经请求停止！" after Stop and with "队列超过堆积数量[%d]！" (counted in
// push_fail_cnt) when max_queue_size entries wait; the limit test and the append are one step.
// An accepted push adds a worker, up to max_work_cnt, when more than kGrowIfWaiting (1) entries
// wait. Stop sets the stop flag, wakes every worker and joins them; queued entries stay.
// Start may follow Stop. Neither Stop nor the last release may happen inside a callback of the
// same queue (Stop from there waits for the other workers only).
//
// Ownership: queues are made by NewQueueTask / NewQueueTaskFunc and held by shared_ptr; each
// worker holds a reference, so a queue lives while its workers run: the owner calls Stop.
// Callbacks and monitors are set before Start: a worker keeps the callbacks it started with.
// Callbacks run without any lock held and inside the panic wrapper while CatchPanic is on; a
// failure ends that worker only.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "foundation/core/error.h"
#include "foundation/variant/clock.h"
#include "foundation/variant/date_time.h"
#include "foundation/variant/variant.h"
#include "runtime/core/monitor_speed_rec.h"
#include "runtime/pool/worker_threads.h"

namespace utils {

class QueueTask;
using QueueTaskRef = std::shared_ptr<QueueTask>;

// One worker's record, handed to the work and idle callbacks on that worker's thread.
class WorkerRec {
 public:
  explicit WorkerRec(QueueTask& owner) : owner_(owner) {}
  QueueTask& Owner() const { return owner_; }
  Duration IdleTime() const { return idletime_; }
  uint8_t State() const { return state_; }  // 1 while the worker runs, 0 once it left its loop

  Variant TagPtr;  // free for the callbacks

 private:
  friend class QueueTask;
  QueueTask& owner_;
  Duration idletime_{0};
  uint8_t state_ = 1;
};

using queue_cb_event = std::function<void(const VariantList& args)>;
using QueueWorkCb = std::function<void(WorkerRec& worker, const VariantList& args)>;
using QueueIdleCb = std::function<void(WorkerRec& worker)>;
using QueueIntervalCb = std::function<void()>;

class QueueTask : public std::enable_shared_from_this<QueueTask> {
  struct Passkey {};

 public:
  static constexpr int kDefaultMaxQueueSize = 1024;
  static constexpr Duration kDefaultIdleSleep = 100 * Millisecond;
  static constexpr Duration kDefaultIdleExit = Second;
  static constexpr size_t kGrowIfWaiting = 1;  // a push adds a worker when more entries wait

  explicit QueueTask(Passkey);
  QueueTask(const QueueTask&) = delete;
  QueueTask& operator=(const QueueTask&) = delete;

  static QueueTaskRef Make() { return std::make_shared<QueueTask>(Passkey{}); }

  std::string Id;  // the owner's name for the queue; set before sharing it

  // ---- Settings, for use before Start (each returns the queue) ----
  QueueTask& ConfigTaskCallBackFunc(queue_cb_event cb);
  QueueTask& ConfigWorkCallBackCallBackFunc(QueueWorkCb cb);
  QueueTask& ConfigIdleCallBackFunc(QueueIdleCb cb);
  QueueTask& ConfigIdleSleepTime(Duration d);  // 0 gives 100 ms
  QueueTask& ConfigIntervalCallBack(Duration d, QueueIntervalCb cb);
  QueueTask& ConfigMaxQueueSize(int n);
  QueueTask& ConfigWorkNum(int32_t min, int32_t max);
  QueueTask& ConfigMaxNum(int32_t max);
  // How long a worker above the minimum stays idle before it leaves (1 s; shorter in tests).
  QueueTask& ConfigIdleExitTime(Duration d);
  QueueTask& ConfigClock(std::shared_ptr<const Clock> clock);  // for tests
  void ConfigMonitor(std::shared_ptr<MonitorSpeedNTimeRec> pop, std::shared_ptr<MonitorSpeedNTimeRec> push);

  // ---- Life cycle ----
  QueueTask& Start();
  void Stop();

  // ---- Entries; safe from any thread ----
  template <class... A>
  Error Push(const A&... args) {
    return PushList(VariantList{Variant(args)...});
  }
  Error PushList(VariantList args);
  int32_t Count() const;
  std::optional<VariantList> PopTaskArg();
  // Pops up to n entries one by one and calls fn with each (no lock held); stops when the queue
  // is empty or fn answers false. The number popped, the refused one included.
  int PopTaskArgMaxFunc(int n, const std::function<bool(const VariantList& args)>& fn);

  // {"max_size":..,"remain":..,"worknum":..[,"push_fail_cnt":..][,"pop":"%d(s) %d"][,"push":..]}
  std::string String() const;

  // ---- Counters and settings as they stand ----
  int32_t WorkerNum() const { return worker_num_.load(std::memory_order_relaxed); }
  int32_t PushFailCnt() const { return push_fail_cnt_.load(std::memory_order_relaxed); }
  int MaxQueueSize() const { return max_queue_size_.load(std::memory_order_relaxed); }
  Duration IdleSleep() const { return Duration(interval_idle_sleep_ns_.load(std::memory_order_relaxed)); }
  bool IsTerminated() const { return isTerminated_.load(std::memory_order_acquire) == 1; }

 private:
  struct Callbacks {
    queue_cb_event ontaskcb;
    QueueWorkCb on_work_task_cb;
    QueueIdleCb on_idle_cb;
    QueueIntervalCb onIntervalCb;
    bool Any() const { return ontaskcb || on_work_task_cb || onIntervalCb; }
  };

  bool checkGrowWork();
  static void WorkerMain(QueueTaskRef self, uint64_t id);
  bool doWorker(WorkerRec& rec, const Callbacks& cbs);
  bool idleStep(WorkerRec& rec, const Callbacks& cbs);
  bool tryIdleExit();

  std::atomic<int32_t> worker_num_{0};
  std::atomic<int32_t> min_work_cnt_{0};
  std::atomic<int32_t> max_work_cnt_{0};
  std::atomic<int32_t> push_fail_cnt_{0};
  std::atomic<uint8_t> isTerminated_{0};
  std::atomic<int64_t> interval_idle_sleep_ns_{kDefaultIdleSleep.count()};
  std::atomic<int64_t> idle_exit_ns_{kDefaultIdleExit.count()};
  std::atomic<int> max_queue_size_{kDefaultMaxQueueSize};

  mutable std::mutex mu_;  // guards the fields below
  std::condition_variable cv_;       // an entry for a waiting worker, or stop
  std::condition_variable exit_cv_;  // a worker left
  std::deque<VariantList> dataQueue_;
  Callbacks cbs_;
  std::shared_ptr<const Clock> clock_;
  std::shared_ptr<MonitorSpeedNTimeRec> monitor_pop_;
  std::shared_ptr<MonitorSpeedNTimeRec> monitor_push_;
  WorkerThreads threads_;
};

// A queue with the given task callback: limit 1024, idle sleep 100 ms, growth threshold 1,
// worker bounds 0 (Start raises both to 1); not started.
QueueTaskRef NewQueueTask(queue_cb_event cb);
// The same without a callback, for the interval or work callback.
QueueTaskRef NewQueueTaskFunc();

}  // namespace utils
