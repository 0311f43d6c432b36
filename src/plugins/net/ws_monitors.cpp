#include "plugins/net/ws_monitors.h"

#include "foundation/variant/variant.h"
#include "runtime/timers/monitor_center.h"

namespace plugins {

WsMonitors::WsMonitors() : send(utils::NewMonitorSpeedSizeRec()), recv(utils::NewMonitorSpeedSizeRec()) {}

void WsMonitors::Register() {
  int idle = 0;
  if (!registered_.compare_exchange_strong(idle, 1)) return;
  utils::DefaultMonitorCenter().AddMonitorRec(utils::Variant(send), send);
  utils::DefaultMonitorCenter().AddMonitorRec(utils::Variant(recv), recv);
}

void WsMonitors::Unregister() {
  if (registered_.exchange(0) != 1) return;
  utils::DefaultMonitorCenter().RemoveMonitorRec(utils::Variant(send));
  utils::DefaultMonitorCenter().RemoveMonitorRec(utils::Variant(recv));
}

std::string WsMonitors::SpeedText(const utils::MonitorSpeedSizeRec& rec) { return rec.SpeedSize() + ", " + rec.SpeedIO(); }

}  // namespace plugins
