#include "runtime/pool/queue_task.h"

#include <algorithm>
#include <cstdio>
#include <utility>

#include "foundation/text/json_builder.h"
#include "foundation/threads/panic.h"
#include "foundation/variant/sprintf.h"
#include "runtime/core/runtime_clock.h"

namespace utils {
namespace {

// The queue whose worker runs on this thread, so that Stop from a callback does not wait for
// itself.
thread_local const QueueTask* tls_worker_queue = nullptr;

}  // namespace

QueueTaskRef NewQueueTask(queue_cb_event cb) {
  QueueTaskRef q = QueueTask::Make();
  q->ConfigTaskCallBackFunc(std::move(cb));
  return q;
}

QueueTaskRef NewQueueTaskFunc() { return QueueTask::Make(); }

QueueTask::QueueTask(Passkey) : clock_(SystemClockRef()) {}

// ---- Settings ----

QueueTask& QueueTask::ConfigTaskCallBackFunc(queue_cb_event cb) {
  std::lock_guard lock(mu_);
  cbs_.ontaskcb = std::move(cb);
  return *this;
}

QueueTask& QueueTask::ConfigWorkCallBackCallBackFunc(QueueWorkCb cb) {
  std::lock_guard lock(mu_);
  cbs_.on_work_task_cb = std::move(cb);
  return *this;
}

QueueTask& QueueTask::ConfigIdleCallBackFunc(QueueIdleCb cb) {
  std::lock_guard lock(mu_);
  cbs_.on_idle_cb = std::move(cb);
  return *this;
}

QueueTask& QueueTask::ConfigIdleSleepTime(Duration d) {
  if (d == Duration::zero()) d = kDefaultIdleSleep;
  interval_idle_sleep_ns_.store(d.count(), std::memory_order_relaxed);
  return *this;
}

QueueTask& QueueTask::ConfigIntervalCallBack(Duration d, QueueIntervalCb cb) {
  ConfigIdleSleepTime(d);
  std::lock_guard lock(mu_);
  cbs_.onIntervalCb = std::move(cb);
  return *this;
}

QueueTask& QueueTask::ConfigMaxQueueSize(int n) {
  max_queue_size_.store(n, std::memory_order_relaxed);
  return *this;
}

QueueTask& QueueTask::ConfigWorkNum(int32_t min, int32_t max) {
  min_work_cnt_.store(min, std::memory_order_relaxed);
  max_work_cnt_.store(max, std::memory_order_relaxed);
  return *this;
}

QueueTask& QueueTask::ConfigMaxNum(int32_t max) {
  max_work_cnt_.store(max, std::memory_order_relaxed);
  return *this;
}

QueueTask& QueueTask::ConfigIdleExitTime(Duration d) {
  idle_exit_ns_.store(d.count(), std::memory_order_relaxed);
  return *this;
}

QueueTask& QueueTask::ConfigClock(std::shared_ptr<const Clock> clock) {
  std::lock_guard lock(mu_);
  clock_ = std::move(clock);
  return *this;
}

void QueueTask::ConfigMonitor(std::shared_ptr<MonitorSpeedNTimeRec> pop, std::shared_ptr<MonitorSpeedNTimeRec> push) {
  std::lock_guard lock(mu_);
  monitor_pop_ = std::move(pop);
  monitor_push_ = std::move(push);
}

// ---- Life cycle ----

QueueTask& QueueTask::Start() {
  isTerminated_.store(0, std::memory_order_release);
  bool any;
  {
    std::lock_guard lock(mu_);
    any = cbs_.Any();
  }
  if (!any) std::fputs("[QueueTask.Start()]回调事件没有赋值！", stderr);
  if (min_work_cnt_.load(std::memory_order_relaxed) < 1) min_work_cnt_.store(1, std::memory_order_relaxed);
  if (max_work_cnt_.load(std::memory_order_relaxed) < 1) max_work_cnt_.store(1, std::memory_order_relaxed);
  while (worker_num_.load(std::memory_order_relaxed) < min_work_cnt_.load(std::memory_order_relaxed)) {
    if (!checkGrowWork()) break;
  }
  return *this;
}

void QueueTask::Stop() {
  const int32_t self = tls_worker_queue == this ? 1 : 0;
  std::unique_lock lock(mu_);
  isTerminated_.store(1, std::memory_order_release);
  cv_.notify_all();
  exit_cv_.wait(lock, [&] { return worker_num_.load(std::memory_order_relaxed) <= self; });
  lock.unlock();
  threads_.JoinAll();
}

bool QueueTask::checkGrowWork() {
  // Most pushes into a busy queue find it at its maximum: refuse those before anything else.
  if (worker_num_.load(std::memory_order_relaxed) >= max_work_cnt_.load(std::memory_order_relaxed)) return false;
  threads_.JoinFinished();
  if (worker_num_.fetch_add(1, std::memory_order_relaxed) + 1 > max_work_cnt_.load(std::memory_order_relaxed)) {
    worker_num_.fetch_sub(1, std::memory_order_relaxed);
    return false;
  }
  Error err = threads_.Start("queue-task", [self = shared_from_this()](uint64_t id) { WorkerMain(self, id); });
  if (err) {
    std::lock_guard lock(mu_);
    worker_num_.fetch_sub(1, std::memory_order_relaxed);
    exit_cv_.notify_all();
    return false;
  }
  return true;
}

// ---- Workers ----

void QueueTask::WorkerMain(QueueTaskRef self, uint64_t id) {
  tls_worker_queue = self.get();
  Callbacks cbs;
  {
    std::lock_guard lock(self->mu_);
    cbs = self->cbs_;
  }
  WorkerRec rec(*self);
  bool counted = true;  // false once an idle exit took this worker off worker_num
  RunWithPanicHandler([&] { counted = self->doWorker(rec, cbs); });
  rec.state_ = 0;
  if (cbs.on_idle_cb) RunWithPanicHandler([&] { cbs.on_idle_cb(rec); });
  tls_worker_queue = nullptr;
  self->threads_.Finished(id);
  std::lock_guard lock(self->mu_);
  if (counted) self->worker_num_.fetch_sub(1, std::memory_order_relaxed);
  self->exit_cv_.notify_all();
}

// The worker loop; false when it ended by an idle exit (which already left worker_num).
bool QueueTask::doWorker(WorkerRec& rec, const Callbacks& cbs) {
  while (!IsTerminated()) {
    if (cbs.onIntervalCb) {
      cbs.onIntervalCb();
      if (Count() > 0) continue;
    } else if (cbs.on_work_task_cb || cbs.ontaskcb) {
      if (std::optional<VariantList> args = PopTaskArg()) {
        rec.idletime_ = Duration::zero();
        if (cbs.on_work_task_cb) cbs.on_work_task_cb(rec, *args);
        else cbs.ontaskcb(*args);
        continue;
      }
    }
    if (!idleStep(rec, cbs)) return false;
  }
  return true;
}

// Leaves (false) after a long idle time while more than the minimum of workers run; else calls
// the idle callback and waits the idle sleep, cut short by stop and, for a worker that pops
// entries itself (work and task mode), by a push.
bool QueueTask::idleStep(WorkerRec& rec, const Callbacks& cbs) {
  if (rec.idletime_ > Duration(idle_exit_ns_.load(std::memory_order_relaxed)) && tryIdleExit()) return false;
  if (cbs.on_idle_cb) cbs.on_idle_cb(rec);
  const Duration sleep = IdleSleep();
  const bool wake_on_push = !cbs.onIntervalCb && (cbs.on_work_task_cb || cbs.ontaskcb);
  std::unique_lock lock(mu_);
  const std::shared_ptr<const Clock> clock = clock_;
  const SteadyTime began = clock->Steady();
  while (!IsTerminated() && !(wake_on_push && !dataQueue_.empty())) {
    if (clock->WaitUntil(cv_, lock, began + sleep)) break;
  }
  lock.unlock();
  rec.idletime_ += std::min(sleep, Duration(clock->Steady() - began));
  return true;
}

// The test "more workers than the minimum" and the decrement as one atomic step, so idle exits
// never bring the count below the minimum.
bool QueueTask::tryIdleExit() {
  int32_t n = worker_num_.load(std::memory_order_relaxed);
  while (n > min_work_cnt_.load(std::memory_order_relaxed)) {
    if (worker_num_.compare_exchange_weak(n, n - 1, std::memory_order_relaxed)) return true;
  }
  return false;
}

// ---- Entries ----

Error QueueTask::PushList(VariantList args) {
  if (IsTerminated()) return Error::New("任务已经请求停止！");
  const int limit = max_queue_size_.load(std::memory_order_relaxed);
  size_t count;
  {
    std::lock_guard lock(mu_);
    if (dataQueue_.size() >= static_cast<size_t>(limit < 0 ? 0 : limit)) {
      push_fail_cnt_.fetch_add(1, std::memory_order_relaxed);
      return Error::New(Sprintf("队列超过堆积数量[%d]！", limit));
    }
    dataQueue_.push_back(std::move(args));
    count = dataQueue_.size();
    if (monitor_push_) monitor_push_->Delta(1);
    if (!cbs_.onIntervalCb) cv_.notify_one();  // interval workers collect batches
  }
  if (count > kGrowIfWaiting) checkGrowWork();
  return Error();
}

int32_t QueueTask::Count() const {
  std::lock_guard lock(mu_);
  return static_cast<int32_t>(dataQueue_.size());
}

std::optional<VariantList> QueueTask::PopTaskArg() {
  std::lock_guard lock(mu_);
  if (dataQueue_.empty()) return std::nullopt;
  std::optional<VariantList> args(std::move(dataQueue_.front()));
  dataQueue_.pop_front();
  if (monitor_pop_) monitor_pop_->Delta(1);
  return args;
}

int QueueTask::PopTaskArgMaxFunc(int n, const std::function<bool(const VariantList& args)>& fn) {
  int popped = 0;
  while (popped < n) {
    std::optional<VariantList> args = PopTaskArg();
    if (!args) break;
    ++popped;
    if (!fn(*args)) break;
  }
  return popped;
}

std::string QueueTask::String() const {
  JSONBuilder jb;
  jb.AppendStr("{");
  jb.Add("max_size", MaxQueueSize()).AppendStr(",");
  jb.Add("remain", Count()).AppendStr(",");
  jb.Add("worknum", WorkerNum());
  if (const int32_t fails = PushFailCnt(); fails > 0) jb.AppendStr(",").Add("push_fail_cnt", fails);
  std::shared_ptr<MonitorSpeedNTimeRec> pop, push;
  {
    std::lock_guard lock(mu_);
    pop = monitor_pop_;
    push = monitor_push_;
  }
  if (pop) jb.AppendStr(",").Add("pop", pop->SpeedIO());
  if (push) jb.AppendStr(",").Add("push", push->SpeedIO());
  jb.AppendStr("}");
  return jb.String();
}

}  // namespace utils
