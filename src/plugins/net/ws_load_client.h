// plgnet::WsLoadClient: one client of a WebSocket load run. Its topic client runs on a loop
// thread of its own; a publisher thread subscribes one of the run's topics, then, until the
// client stops, publishes {"text": data_n random characters of 0-9 and A-Z, "t": Unix seconds}
// on a random topic of the run and waits the pause. Messages made while disconnected are lost
// (the result of a publish is not looked at). What the client receives is only counted.
//
// Stop (or the destructor) stops the client and wakes the publisher, then joins both threads.
// One owner uses an object; the hooks of the plan run on the client's loop thread.
#pragma once

#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "foundation/threads/thread.h"
#include "foundation/variant/clock.h"
#include "platform/net/local_address.h"
#include "plugins/net/ws_client_run.h"
#include "plugins/net/ws_monitors.h"
#include "ws/ws_http_clt.h"

namespace plgnet {

struct WsLoadPlan {
  std::string url;
  platform::net::PeerScope peers = platform::net::PeerScope::kAny;  // whom url may reach
  std::shared_ptr<const std::vector<std::string>> topics;  // at least one
  int data_n = 0;
  utils::Duration pause{0};
  zuknet::WsConnectedFunc on_connect;  // told after each connect
  zuknet::WsClientEvent on_dis;        // told after each disconnect
};

class WsLoadClient {
 public:
  WsLoadClient(const WsLoadPlan& plan, const plugins::WsMonitors& monitors);
  ~WsLoadClient() { Stop(); }
  WsLoadClient(const WsLoadClient&) = delete;
  WsLoadClient& operator=(const WsLoadClient&) = delete;

  void Stop();

 private:
  void Publish(const WsLoadPlan& plan);
  // Waits d; false once the client is stopping.
  bool Wait(utils::Duration d);

  std::unique_ptr<plugins::WsClientRun> run_;
  std::mutex mu_;
  std::condition_variable cv_;
  bool stopping_ = false;  // guarded by mu_
  utils::Thread publisher_;
};

}  // namespace plgnet
