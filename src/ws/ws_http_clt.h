// zuknet::WsHttpClt: the client side of the WebSocket topic protocol (ws_protocol.h) on one
// reconnecting WsClient.
//
// PublishMessage sends (topic, payload) as a publish frame; it fails with the WsClient's
// "尚未建立连接..." while disconnected (the message is lost) and succeeds without sending for
// an empty text. The client remembers the topics it subscribes to: on every connect it sends
// one subscribe frame naming all of them, sorted, before the first frame is read; a topic added
// while connected goes out at once in a frame of its own. UnsubScribleTopic sends only while
// connected and forgets the topics either way (unless the send could not be queued).
//
// Every received text frame is read by the protocol's client rules and handed to the receive
// callback as (topic, payload) on the loop thread, one at a time; a failure escaping the
// callback is written to a dump file and the next frame is read. Without a callback frames are
// ignored. Start blocks for the client's life: run it on a thread of its own, Stop it and join
// that thread. The client is an Object, so that it can travel as the sender of what it received.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "foundation/containers/sync_map_group.h"
#include "foundation/core/error.h"
#include "foundation/core/object.h"
#include "foundation/variant/variant.h"
#include "platform/net/local_address.h"
#include "runtime/core/monitor_speed_rec.h"
#include "runtime/hub/subscribe_hook.h"
#include "ws/ws_client.h"

namespace zuknet {

class WsHttpClt;
using WsRecvTopicFunc = std::function<void(WsHttpClt& client, const std::string& topic, const utils::Variant& payload)>;
using WsConnectedFunc = std::function<void(WsHttpClt& client)>;

class WsHttpClt : public utils::Object {
  struct Passkey {};

 public:
  WsHttpClt(Passkey, std::string url, std::string origin, platform::net::PeerScope peers);
  WsHttpClt(const WsHttpClt&) = delete;
  WsHttpClt& operator=(const WsHttpClt&) = delete;

  const uint64_t objectDNA;
  std::atomic<int> RequestAttachInfoFlag{0};  // "request-attach" of subscribe frames; -1 leaves it out
  std::string LogTypeStr;                     // set before Start
  utils::HookSlot<WsConnectedFunc> OnConnectedFunc;

  void Start();
  void Stop() { ws->Stop(); }
  bool WaitFor() { return ws->WaitFor(std::chrono::seconds(10)); }
  void BreakConnect(const std::string& reason) { ws->RequestDisconnect(reason); }
  bool ConfigWsReqUrl(const std::string& url, const std::string& origin, platform::net::PeerScope peers) {
    return ws->ConfigWsReqUrl(url, origin, peers);
  }
  void ConfigWsOnConnectErr(WsClientErrEvent cb) { ws->OnConnectErr.Set(std::move(cb)); }
  void ConfigWsOnDis(WsClientEvent cb) { ws->OnDis.Set(std::move(cb)); }
  void ConfigOnRecvTopic(WsRecvTopicFunc cb) { onRecvTopic.Set(std::move(cb)); }
  void ConfigMonitor(std::shared_ptr<utils::MonitorSpeedSizeRec> send, std::shared_ptr<utils::MonitorSpeedSizeRec> recv);

  bool IsConnected() const { return ws->IsConnected(); }
  bool GetTerminated() const { return ws->GetTerminated(); }
  std::string LastDisreason() const { return ws->DisMsg(); }
  int GetConnNum() const { return ws->ConnNum(); }
  WsClient& Client() { return *ws; }

  utils::Error PublishMessage(const std::string& topic, const utils::Variant& payload) {
    return innerPublishMessage(topic, payload);
  }
  utils::Error innerPublishMessage(const std::string& topic, const utils::Variant& payload);
  utils::Error SubScribleTopic(const std::string& list);
  utils::Error UnsubScribleTopic(const std::string& list);
  // Every remembered topic followed by "," (in no defined order); "" when none.
  std::string GetSubscribleTopics() const;

 private:
  friend std::shared_ptr<WsHttpClt> NewWsHttpClt(std::string url, std::string origin,
                                                 platform::net::PeerScope peers);

  void OnConnected();
  void OnFrame(int type, const std::string& data);

  utils::GSyncMapGroup scribleChannelsMap;
  const std::shared_ptr<WsClient> ws;
  utils::HookSlot<WsRecvTopicFunc> onRecvTopic;
};

// An empty origin is derived from url (WsOriginOf); peers: whom url may reach. Nothing connects
// before Start.
std::shared_ptr<WsHttpClt> NewWsHttpClt(std::string url, std::string origin, platform::net::PeerScope peers);

}  // namespace zuknet
