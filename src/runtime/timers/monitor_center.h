// MonitorCenter: the registered speed records and the repeating time-wheel task
// "monitor_calcu" that recomputes their rates (first run 1 s after CheckStartSpeedTaskEx, then
// every interval; the host asks for 2 s). Each run measures the seconds since the previous one
// (0 on the first, which only takes the baselines) and calls Calcu of every record. A changed
// interval starts a new task; the old one ends at its next run. Both use the one task id, so
// the default worker pool never runs two calculations at once.
//
// DefaultMonitorCenter() is the process-wide centre; other centres are held by shared_ptr
// (NewMonitorCenter), since the task keeps only a weak reference. Registration is safe from any
// thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>

#include "foundation/containers/sync_map.h"
#include "foundation/core/error.h"
#include "foundation/variant/clock.h"
#include "foundation/variant/variant.h"
#include "runtime/core/monitor_speed_rec.h"
#include "runtime/wheel/time_wheel.h"

namespace utils {

struct monitor_strorage_rec {
  uint32_t addsn = 0;  // registration number, from one counter of the process
  Variant id;
  int sn = 0;
  std::shared_ptr<IMonitorRec> rec;
};

class MonitorCenter : public std::enable_shared_from_this<MonitorCenter> {
 public:
  MonitorCenter();

  // Stores rec under id, replacing an earlier registration of that id.
  void AddMonitorRec(const Variant& id, std::shared_ptr<IMonitorRec> rec);
  // Registers an object that is a record under itself; "not suport IMonitorRec" otherwise.
  Error AddMonitor(const ObjectRef& rec);
  void RemoveMonitorRec(const Variant& id);
  size_t Count() const;

  void CheckStartSpeedTaskEx(Duration interval);

  // For tests: the wheel that runs the task (default: the default wheel) and the clock that
  // measures the seconds between runs. Set them before CheckStartSpeedTaskEx.
  void ConfigWheel(TimeWheelRef wheel);
  void ConfigClock(std::shared_ptr<const Clock> clock);

 private:
  bool RunCalcu(int dna);

  std::atomic<int> calc_task_dna_{0};
  TypedSyncMap<Variant, std::shared_ptr<monitor_strorage_rec>> recMap_;
  mutable std::mutex mu_;  // guards the fields below
  Time lastCalcu_T_;
  Duration calcu_interval_{0};
  TimeWheelRef wheel_;
  std::shared_ptr<const Clock> clock_;
};

std::shared_ptr<MonitorCenter> NewMonitorCenter();
MonitorCenter& DefaultMonitorCenter();

}  // namespace utils
