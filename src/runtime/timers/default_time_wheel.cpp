#include "runtime/timers/default_time_wheel.h"

#include <cstdio>

#include "foundation/core/made_once.h"
#include "foundation/core/no_destructor.h"
#include "foundation/text/date_helpers.h"
#include "foundation/threads/panic.h"
#include "foundation/variant/sprintf.h"
#include "runtime/pool/default_workers.h"

namespace utils {
namespace {

MadeOnce<TimeWheel>& TimeWheelHolder() {
  static NoDestructor<MadeOnce<TimeWheel>> holder;  // its thread runs until the process ends
  return *holder;
}

}  // namespace

bool checkDefaultTimeWheel() {
  bool made_here = false;
  const bool made = TimeWheelHolder().Make(
      [] {
        TimeWheelRef tw = TimeWheel::NewTW(Duration(0));
        tw->SetExecTaskCb(Func_ExecTask_GroupSync);
        if (Error err = tw->StartThread()) throw Panic("defaultTW");
        return tw;
      },
      &made_here);
  if (!made) throw Panic("defaultTW");
  return made_here;
}

TimeWheelRef DefaultTW() {
  checkDefaultTimeWheel();
  return TimeWheelHolder().Get();
}

void PostWheelTask(MultiGroupTask& pool, const TWTaskRecRef& rec) {
  const auto run = [rec, &pool] {  // runs on one of pool's workers, so pool outlives it
    rec->DoTask();
    // After its last run the task's group has no owner left: it goes now, not a sweep later.
    if (rec->Broken() || rec->aftercall == TWAfterCall::None) pool.ReleaseGroup(rec->id);
  };
  if (Error err = pool.PostTaskFunc(rec->id, run)) {
    rec->EndRun();
    std::fputs(Sprintf("[%s]投递异步任务到组[%p]出现异常:%s, 任务未被执行!\n", NowString(), rec->id, err.Text()).c_str(),
               stderr);
  }
}

void Func_ExecTask_GroupSync(const TWTaskRecRef& rec) { PostWheelTask(*MustDefaultWorkers(), rec); }

bool AddTaskInterval(const Variant& id, std::function<bool()> cb, Duration interval, Time first) {
  DefaultTW()->AddTaskInterval(id, std::move(cb), interval, first);
  return true;
}

bool AddTaskAfterInterval(const Variant& id, Duration delay, Duration interval, std::function<bool()> cb) {
  DefaultTW()->AddTaskAfterInterval(id, delay, interval, std::move(cb));
  return true;
}

bool AddTaskFxiedInterval(const Variant& id, Duration interval, std::function<bool()> cb) {
  DefaultTW()->AddTaskFixedInterval(id, interval, std::move(cb));
  return true;
}

void AfterExecute(const Variant& id, Duration delay, std::function<void()> fn) {
  DefaultTW()->AddTaskNextTime(id, std::move(fn), SystemClock().Now().Add(delay));
}

void RemoveTask(const Variant& id, const TimeWheelRef& wheel) {
  const TimeWheelRef made = TimeWheelHolder().Get();  // none: no task was ever added to it
  if (wheel && wheel != made) {
    wheel->RemoveByIdAndWait(id);
    return;
  }
  if (!made) return;
  made->RemoveByIdAndWait(id);
  if (const MultiGroupTaskRef pool = DefaultWorkers()) pool->ReleaseGroup(id);  // none: no run was posted
}

}  // namespace utils
