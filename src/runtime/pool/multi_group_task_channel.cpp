#include "runtime/pool/multi_group_task_channel.h"

#include <chrono>
#include <climits>

#include "foundation/text/date_helpers.h"
#include "foundation/text/json_builder.h"
#include "foundation/threads/stack_trace.h"
#include "foundation/threads/thread.h"
#include "foundation/variant/sprintf.h"
#include "runtime/core/debug_mode.h"
#include "runtime/core/multi_group_task_lock.h"
#include "runtime/pool/group_key.h"

namespace utils {
namespace {
constexpr int32_t kTraceEntries = 20;
}

multi_group_task_channel::multi_group_task_channel(Variant id, int32_t max_queue_size,
                                                   std::shared_ptr<const Clock> clock)
    : id_(std::move(id)), max_queue_size_(max_queue_size), clock_(std::move(clock)) {
  if (InDebugMode()) {
    entryInfo_ = std::make_unique<SyncCycleList>();
    entryInfo_->ConfigMaxSize(kTraceEntries);
  }
}

Error multi_group_task_channel::Push(const MultiGroupTaskRecRef& rec, bool& want_worker) {
  want_worker = false;
  auto lock = LockSpinning(mu_);
  if (state_.load(std::memory_order_relaxed) != 0) {
    push_err_n_.fetch_add(1, std::memory_order_relaxed);
    return Error::New(Sprintf("队列[%v]被标记为不可用,请重新进行压入！", id_));
  }
  const int32_t size = queue_size_.load(std::memory_order_relaxed);
  if (size >= max_queue_size_) {
    push_err_n_.fetch_add(1, std::memory_order_relaxed);
    // A call stack per refused push only in debug mode: a peer that floods a full queue would
    // otherwise make each refusal unwind and symbolise (and first read the debug information).
    if (rec->CallStack.empty() && InDebugMode()) {
      lock.unlock();  // taking a call stack is slow; workers need not wait for it
      rec->CallStack = CapturedStack::Take(1);
      lock.lock();
    }
    last_push_fail_callstack_ = rec->CallStack;
    return Error::New(Sprintf("队列[%v]超过堆积数量[%d]！", id_, max_queue_size_));
  }
  dataQueue_.push_back(rec);
  queue_size_.fetch_add(1, std::memory_order_relaxed);
  push_cnt_.fetch_add(1, std::memory_order_relaxed);
  if (!rec->CallStack.empty() || !last_push_callstack_.empty()) last_push_callstack_ = rec->CallStack;
  // One more worker while the tasks left in the queue outnumber the workers on their way and the
  // queue's limit leaves room beside those already draining (they are busy with tasks taken
  // before).
  const int32_t limit = work_max_cnt_.load(std::memory_order_relaxed);
  const int32_t room = limit == 0 ? INT32_MAX : limit - task_current_work_cnt_.load(std::memory_order_relaxed);
  if (scheduled_ < std::min(static_cast<int32_t>(dataQueue_.size()), room)) {
    ++scheduled_;
    want_worker = true;
  }
  return Error();
}

// With mu_: every waiting task of a serial queue, else the oldest one.
void multi_group_task_channel::TakeLocked(Batch& batch) {
  if (work_max_cnt_.load(std::memory_order_relaxed) == 1) {
    batch.swap(dataQueue_);
    return;
  }
  batch.push_back(std::move(dataQueue_.front()));
  dataQueue_.pop_front();
}

bool multi_group_task_channel::tryBeginWork(Batch& batch) {
  const Time now = clock_->Now();  // read before the lock, which every poster of the group takes
  const SteadyTime steady = clock_->Steady();
  auto lock = LockSpinning(mu_);
  --scheduled_;
  const int32_t limit = work_max_cnt_.load(std::memory_order_relaxed);
  const int32_t working = task_current_work_cnt_.load(std::memory_order_relaxed);
  if (dataQueue_.empty() || (limit != 0 && working >= limit)) {
    if (entryInfo_) entryInfo_->Push(Sprintf("-[%d]tryBeginWork fail :%d (%d)", GetCurrentTaskID(), working, working));
    return false;
  }
  task_current_work_cnt_.store(working + 1, std::memory_order_relaxed);
  last_goroute_id_ = GetCurrentTaskID();
  last_exec_start_T_ = now;
  last_exec_start_steady_ = steady;
  if (entryInfo_) entryInfo_->Push(Sprintf("+[%d]tryBeginWork :%d (%d)", last_goroute_id_, working + 1, working + 1));
  TakeLocked(batch);
  return true;
}

bool multi_group_task_channel::TakeMore(Batch& batch) {
  auto lock = LockSpinning(mu_);
  if (!dataQueue_.empty()) {
    TakeLocked(batch);
    return true;
  }
  const int32_t before = task_current_work_cnt_.load(std::memory_order_relaxed);
  task_current_work_cnt_.store(before - 1, std::memory_order_relaxed);
  if (before == 1) last_activity_ = clock_->Steady();
  if (entryInfo_) {
    entryInfo_->Push(Sprintf("-[%d]endWork : %d -> %d (%d)", GetCurrentTaskID(), before, before - 1, before - 1));
  }
  return false;
}

bool multi_group_task_channel::IdleLocked() const {
  return dataQueue_.empty() && task_current_work_cnt_.load(std::memory_order_relaxed) == 0 && scheduled_ == 0;
}

bool multi_group_task_channel::tryMarkCleanup(double timeout_secs) {
  std::lock_guard lock(mu_);
  if (!IdleLocked() || !last_activity_) return false;
  const double idle = std::chrono::duration<double>(clock_->Steady() - *last_activity_).count();
  if (idle <= timeout_secs) return false;
  state_.store(1, std::memory_order_relaxed);
  return true;
}

bool multi_group_task_channel::tryRetireIdle() {
  std::lock_guard lock(mu_);
  if (!IdleLocked()) return false;
  state_.store(1, std::memory_order_relaxed);
  return true;
}

Duration multi_group_task_channel::GetBusyDuration() const {
  std::lock_guard lock(mu_);
  if (task_current_work_cnt_.load(std::memory_order_relaxed) == 0) return Duration(0);
  return std::chrono::duration_cast<Duration>(clock_->Steady() - last_exec_start_steady_);
}

bool multi_group_task_channel::HasFailTask() const {
  std::lock_guard lock(mu_);
  return last_push_fail_callstack_.has_value();
}

namespace {

// A post's call stack as the report shows it: when it was taken, then its frames.
std::string StackText(const CapturedStack& stack) {
  return stack.empty() ? std::string() : Sprintf("[%s]%s", DateTimeString2(stack.Taken()), stack.Text());
}

}  // namespace

std::string multi_group_task_channel::StatusString() const {
  const int64_t busy_ms = GetBusyDuration().count() / Millisecond.count();
  std::string s;
  std::optional<CapturedStack> fail_stack;
  CapturedStack push_stack;
  {
    std::lock_guard lock(mu_);
    s = Sprintf("id: %s(%s)\n", GroupKeyText(id_, 48), id_.TypeName());
    s += Sprintf("lastgoid:%d\n", last_goroute_id_);
    s += Sprintf("last_exec_start_t:%s (%d ms)\n", DateTimeString2(last_exec_start_T_), busy_ms);
    s += Sprintf("work: %d/%d(max)\n", task_current_work_cnt_.load(), work_max_cnt_.load());
    s += Sprintf("task: %d (remain), %d(push fail)\n", queue_size_.load(), push_err_n_.load());
    fail_stack = last_push_fail_callstack_;
    push_stack = last_push_callstack_;
  }
  // Rendered without the queue's lock: the first render reads the debug information.
  if (fail_stack) s += Sprintf("last_push_fail_callstack:%s\n", StackText(*fail_stack));
  if (!push_stack.empty()) s += Sprintf("last_push_callstack:%s\n", StackText(push_stack));
  return s;
}

std::string multi_group_task_channel::String() const {
  JSONBuilder jb;
  jb.WriteByte('{');
  const std::string id = GroupKeyText(id_, 32);
  if (!id.empty()) jb.Add("id", id).WriteByte(',');
  jb.AddValues("current-work-n", task_current_work_cnt_.load(), "max-allow-work-n", work_max_cnt_.load(), "remain",
               queue_size_.load(), "push-err-n", push_err_n_.load());
  jb.WriteByte('}');
  return jb.String();
}

std::string multi_group_task_channel::SimpleStatus() const {
  const int64_t busy_ms = GetBusyDuration().count() / Millisecond.count();
  uint64_t goid;
  {
    std::lock_guard lock(mu_);
    goid = last_goroute_id_;
  }
  return Sprintf("work: %d/%d(max), task(r/f/n):%d/%d/%d, goid:%d(%d ms)", task_current_work_cnt_.load(),
                 work_max_cnt_.load(), queue_size_.load(), push_err_n_.load(), push_cnt_.load(), goid, busy_ms);
}

}  // namespace utils
