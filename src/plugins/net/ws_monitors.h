// plugins::WsMonitors: the frame and byte counters (send and receive) of a WebSocket plug-in,
// shared by the clients or the service it runs. Register puts both on the monitor centre under
// themselves, once; they come off again with Unregister or when the object goes, so the centre
// never keeps counting for a plug-in that is gone. Safe from any thread.
#pragma once

#include <atomic>
#include <memory>
#include <string>

#include "runtime/core/monitor_speed_rec.h"

namespace plugins {

class WsMonitors {
 public:
  WsMonitors();
  ~WsMonitors() { Unregister(); }
  WsMonitors(const WsMonitors&) = delete;
  WsMonitors& operator=(const WsMonitors&) = delete;

  void Register();
  void Unregister();

  const std::shared_ptr<utils::MonitorSpeedSizeRec> send;
  const std::shared_ptr<utils::MonitorSpeedSizeRec> recv;

  // SpeedSize, ", " and the frame rate and total ("%d(s) %d") of one record.
  static std::string SpeedText(const utils::MonitorSpeedSizeRec& rec);

 private:
  std::atomic<int> registered_{0};
};

}  // namespace plugins
