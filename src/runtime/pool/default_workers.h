// DefaultWorkers: the process-wide worker pool, made and started on first use by
// checkDefaultWorkers (8192 workers at most, 2 at least, 8192 waiting tasks per group) and never
// stopped. The default time wheel runs every due task on it, in the group named by the task id.
#pragma once

#include "runtime/pool/multi_group_task.h"

namespace utils {

// Makes DefaultWorkers once and tells whether it exists.
bool checkDefaultWorkers();
// The pool, or null before checkDefaultWorkers made it.
MultiGroupTaskRef DefaultWorkers();
// The pool, made when needed; a Panic "DefaultWorkers创建失败!!!" when it cannot be made.
MultiGroupTaskRef MustDefaultWorkers();

}  // namespace utils
