// Cron: a time wheel of its own (200 ms roll) whose due tasks run on a worker pool of its own
// (2 to 8192 workers, 8192 waiting tasks per group), one task id at a time: a run that takes
// longer than its interval delays the next instead of overlapping it. Tasks are added through
// the wheel's add operations (Cron::tw). There is no cron-expression language.
//
// defaultCron is the process-wide cron, made on first use by CheckDefaultCron.
#pragma once

#include <memory>
#include <string>

#include "runtime/pool/multi_group_task.h"
#include "runtime/wheel/time_wheel.h"

namespace utils {

class Cron {
 public:
  Cron(TimeWheelRef tw, MultiGroupTaskRef workers) : tw(std::move(tw)), workers(std::move(workers)) {}

  std::string StatusString() const { return workers->StatusString(); }
  void Stop();  // stops the wheel, then the pool, joining their threads

  const TimeWheelRef tw;
  const MultiGroupTaskRef workers;

 private:
  friend std::shared_ptr<Cron> NewCron();
  Error start();
};
using CronRef = std::shared_ptr<Cron>;

// A started cron; null when its wheel thread could not be started.
CronRef NewCron();

bool CheckDefaultCron();
CronRef DefaultCron();     // null until CheckDefaultCron made it
CronRef MustDefaultCron();  // a Panic "defaultCron创建失败!!!" when it cannot be made

}  // namespace utils
