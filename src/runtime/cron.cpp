#include "runtime/cron.h"

#include <atomic>
#include <exception>
#include <mutex>

#include "foundation/no_destructor.h"
#include "foundation/panic.h"
#include "runtime/default_time_wheel.h"

namespace utils {
namespace {

std::once_flag g_once;
std::atomic<bool> g_made{false};

CronRef& Holder() {
  static NoDestructor<CronRef> holder;  // its threads run until the process ends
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
  if (g_made.load(std::memory_order_acquire)) return true;
  try {
    std::call_once(g_once, [] {
      CronRef cron = NewCron();
      if (!cron) throw Panic("defaultCron创建失败!!!");
      Holder() = std::move(cron);
      g_made.store(true, std::memory_order_release);
    });
  } catch (const std::exception&) {
    return false;
  }
  return g_made.load(std::memory_order_acquire);
}

CronRef DefaultCron() { return g_made.load(std::memory_order_acquire) ? Holder() : nullptr; }

CronRef MustDefaultCron() {
  if (!CheckDefaultCron()) throw Panic("defaultCron创建失败!!!");
  return Holder();
}

}  // namespace utils
