#include "plugins/net/older_ws_client.h"

#include <utility>

namespace net {

std::unique_ptr<plugins::WsClientRun> StartOlderWsClient(
    const std::string& url, platform::net::PeerScope peers, const std::string& log_type,
    zuknet::WsRecvTopicFunc recv, const plugins::WsMonitors& monitors, const std::string& topics) {
  auto clt = zuknet::NewWsHttpClt(url, "", peers);
  clt->LogTypeStr = log_type;
  clt->ConfigOnRecvTopic(std::move(recv));
  clt->ConfigMonitor(monitors.send, monitors.recv);
  clt->SubScribleTopic(topics);
  return std::make_unique<plugins::WsClientRun>(std::move(clt));
}

wrapper::SuperValue OlderWsClientStatus(const zuknet::WsHttpClt* clt, const plugins::WsMonitors& monitors) {
  wrapper::SuperValue record = wrapper::SuperValue::NewObject();
  record.SetKeyString("send-size", monitors.send->SizeInfo());
  record.SetKeyString("recv-size", monitors.recv->SizeInfo());
  record.SetKeyInt("conn-n", clt == nullptr ? 0 : clt->GetConnNum());
  record.SetKeyBool("connected", clt != nullptr && clt->IsConnected());
  record.SetKeyString("lastdis", clt == nullptr ? "" : clt->LastDisreason());
  return record;
}

}  // namespace net
