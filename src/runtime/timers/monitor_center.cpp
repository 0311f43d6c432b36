#include "runtime/timers/monitor_center.h"

#include <chrono>

#include "foundation/core/locked_field.h"
#include "foundation/core/no_destructor.h"
#include "foundation/text/date_helpers.h"
#include "runtime/core/runtime_clock.h"
#include "runtime/timers/default_time_wheel.h"

namespace utils {
namespace {
std::atomic<uint32_t> g_addsn{0};
}

MonitorCenter::MonitorCenter() : clock_(SystemClockRef()) {}

std::shared_ptr<MonitorCenter> NewMonitorCenter() { return std::make_shared<MonitorCenter>(); }

MonitorCenter& DefaultMonitorCenter() {
  // Never destroyed: the calculation task may run while the process exits.
  static NoDestructor<std::shared_ptr<MonitorCenter>> center(NewMonitorCenter());
  return **center;
}

void MonitorCenter::AddMonitorRec(const Variant& id, std::shared_ptr<IMonitorRec> rec) {
  auto reg = std::make_shared<monitor_strorage_rec>();
  reg->addsn = g_addsn.fetch_add(1, std::memory_order_relaxed) + 1;
  reg->id = id;
  reg->rec = std::move(rec);
  recMap_.Store(id, std::move(reg));
}

Error MonitorCenter::AddMonitor(const ObjectRef& rec) {
  auto monitor = std::dynamic_pointer_cast<IMonitorRec>(rec);
  if (!monitor) return Error::New("not suport IMonitorRec");
  AddMonitorRec(Variant(rec), std::move(monitor));
  return Error();
}

void MonitorCenter::RemoveMonitorRec(const Variant& id) { recMap_.Delete(id); }

size_t MonitorCenter::Count() const { return SyncMapLength(recMap_); }

void MonitorCenter::ConfigWheel(TimeWheelRef wheel) { WriteLocked(mu_, wheel_, std::move(wheel)); }

void MonitorCenter::ConfigClock(std::shared_ptr<const Clock> clock) {
  WriteLocked(mu_, clock_, std::move(clock));
}

void MonitorCenter::CheckStartSpeedTaskEx(Duration interval) {
  TimeWheelRef wheel;
  int dna;
  {
    std::lock_guard lock(mu_);
    if (interval == calcu_interval_) return;
    calcu_interval_ = interval;
    dna = calc_task_dna_.fetch_add(1, std::memory_order_acq_rel) + 1;
    wheel = wheel_;
  }
  if (!wheel) wheel = DefaultTW();
  wheel->AddTaskAfterInterval("monitor_calcu", Second, interval, [weak = weak_from_this(), dna] {
    auto self = weak.lock();
    return self && self->RunCalcu(dna);
  });
}

bool MonitorCenter::RunCalcu(int dna) {
  double seconds = 0;
  {
    std::lock_guard lock(mu_);
    const Time now = clock_->Now();
    if (!TimeIsUnixZero(lastCalcu_T_)) seconds = std::chrono::duration<double>(now.Sub(lastCalcu_T_)).count();
    lastCalcu_T_ = now;
  }
  recMap_.Range([seconds](const Variant&, const std::shared_ptr<monitor_strorage_rec>& reg) {
    reg->rec->Calcu(seconds);
    return true;
  });
  return dna == calc_task_dna_.load(std::memory_order_acquire);  // a replaced task ends here
}

}  // namespace utils
