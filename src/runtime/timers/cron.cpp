#include "runtime/timers/cron.h"

#include "foundation/core/made_once.h"
#include "foundation/core/no_destructor.h"
#include "foundation/threads/panic.h"
#include "runtime/timers/default_time_wheel.h"

namespace utils {
namespace {

MadeOnce<Cron>& CronHolder() {
  static NoDestructor<MadeOnce<Cron>> holder;  // its threads run until the process ends
  return *holder;
}

}  // namespace

CronRef NewCron() {
  MultiGroupTaskRef pool = NewMultiGroupTask();
  pool->ConfigMaxWork(8192).ConfigMinWork(2).ConfigChannelMaxQueueSize(8192);
  TimeWheelRef tw = TimeWheel::NewTW(200 * Millisecond);
  tw->SetExecTaskCb([pool](const TWTaskRecRef& rec) { PostWheelTask(*pool, rec); });
  auto cron = std::make_shared<Cron>(std::move(tw), std::move(pool));
  if (cron->start()) {
    cron->Stop();
    return nullptr;
  }
  return cron;
}

Error Cron::start() {
  workers->Start();
  return tw->StartThread();
}

void Cron::Stop() {
  tw->Stop();
  workers->Stop();
}

bool CheckDefaultCron() {
  return CronHolder().Make([] {
    CronRef cron = NewCron();
    if (!cron) throw Panic("defaultCron创建失败!!!");
    return cron;
  });
}

CronRef DefaultCron() { return CronHolder().Get(); }

CronRef MustDefaultCron() {
  if (!CheckDefaultCron()) throw Panic("defaultCron创建失败!!!");
  return CronHolder().Get();
}

}  // namespace utils
