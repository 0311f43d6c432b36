// The process-wide time wheel defaultTW (100 ms, 1024 slots), made and started on first use of
// any function below and never stopped. It hands every due task to DefaultWorkers in the group
// named by the task id, so runs of one task never overlap: a run that takes longer than its
// interval delays the next one instead.
#pragma once

#include <functional>

#include "foundation/variant/date_time.h"
#include "foundation/variant/variant.h"
#include "runtime/pool/multi_group_task.h"
#include "runtime/wheel/time_wheel.h"

namespace utils {

// True when this call made the wheel; a Panic "defaultTW" when it cannot be made.
bool checkDefaultTimeWheel();
TimeWheelRef DefaultTW();  // made when needed

// Posts DoTask of the record to pool in the group of the task id; a refused post loses this run
// only, with a line on standard error. After the task's last run (a once task, or one that
// answered false) its group is released (MultiGroupTask::ReleaseGroup).
void PostWheelTask(MultiGroupTask& pool, const TWTaskRecRef& rec);
// The default wheel's execution callback: PostWheelTask on DefaultWorkers (a Panic
// "DefaultWorkers创建失败!!!" when that pool cannot be made).
void Func_ExecTask_GroupSync(const TWTaskRecRef& rec);

// The wheel's operations on defaultTW; refusals are written on standard error, the result is
// true all the same.
bool AddTaskInterval(const Variant& id, std::function<bool()> cb, Duration interval, Time first);
bool AddTaskAfterInterval(const Variant& id, Duration delay, Duration interval, std::function<bool()> cb);
bool AddTaskFxiedInterval(const Variant& id, Duration interval, std::function<bool()> cb);
// Runs fn once at now + delay (a past time: at the next tick, with a warning).
void AfterExecute(const Variant& id, Duration delay, std::function<void()> fn);
// For an owner that goes: takes the tasks of id off wheel (the default one when null) at once,
// rather than leaving a repeating task, and what it holds, until its next run answers false;
// a run under way finishes. On the default wheel the task's group in DefaultWorkers is released
// too (a removed task has no last run to release it).
void RemoveTask(const Variant& id, const TimeWheelRef& wheel = nullptr);

}  // namespace utils
