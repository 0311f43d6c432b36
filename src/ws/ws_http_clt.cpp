#include "ws/ws_http_clt.h"

#include <utility>

#include "foundation/log/logger.h"
#include "foundation/threads/panic.h"
#include "platform/ws/conn.h"
#include "ws/ws_protocol.h"

namespace zuknet {

using utils::Error;
using utils::Variant;

std::shared_ptr<WsHttpClt> NewWsHttpClt(std::string url, std::string origin, platform::net::PeerScope peers) {
  if (origin.empty()) origin = WsOriginOf(url);
  auto clt = std::make_shared<WsHttpClt>(WsHttpClt::Passkey{}, url, std::move(origin), peers);
  std::weak_ptr<WsHttpClt> weak = clt;
  clt->ws->OnConnect.Set([weak](WsClient&) {
    if (auto self = weak.lock()) self->OnConnected();
  });
  clt->ws->OnRecv.Set([weak](WsClient&, int type, const std::string& data) {
    if (auto self = weak.lock()) self->OnFrame(type, data);
  });
  clt->ws->OnConnectErr.Set([weak, url](WsClient&, const Error& err) {
    if (auto self = weak.lock()) {
      utils::AppLog()->WarnTypef(self->LogTypeStr, "[%d]连接服务器[%s]失败:%s", self->objectDNA, url, err.Text());
    }
  });
  return clt;
}

WsHttpClt::WsHttpClt(Passkey, std::string url, std::string origin, platform::net::PeerScope peers)
    : objectDNA(NextWsObjectDNA()), ws(NewWsClient(std::move(url), std::move(origin), peers)) {}

void WsHttpClt::Start() {
  if (ws->LogType.empty()) ws->LogType = LogTypeStr;  // both are set-up fields, read by the loop only
  ws->CheckStartPingTask();
  ws->Start();
}

void WsHttpClt::ConfigMonitor(std::shared_ptr<utils::MonitorSpeedSizeRec> send,
                              std::shared_ptr<utils::MonitorSpeedSizeRec> recv) {
  ws->Monitor_SendSize.store(std::move(send));
  ws->Monitor_RecvSize.store(std::move(recv));
}

Error WsHttpClt::innerPublishMessage(const std::string& topic, const Variant& payload) {
  std::optional<std::string> frame = BuildWsPublishFrame(topic, payload);
  if (!frame) return Error();
  return ws->SendMsg(platform::ws::kText, std::move(*frame));
}

Error WsHttpClt::SubScribleTopic(const std::string& list) {
  for (const std::string& topic : SplitWsTopicList(list)) {
    if (scribleChannelsMap.LoadOrStore(Variant(topic), Variant(topic)).second) continue;  // already remembered
    // Sent whenever a connection exists, also while it is being made: a topic stored after the
    // connect frame listed the topics would otherwise reach the server only after the next
    // reconnect. Without a connection the frame is refused, and the next connect covers it.
    (void)ws->SendMsg(platform::ws::kText, BuildWsSubscribeFrame(topic, RequestAttachInfoFlag.load()));
  }
  return Error();
}

Error WsHttpClt::UnsubScribleTopic(const std::string& list) {
  if (ws->IsConnected()) {
    if (Error err = ws->SendMsg(platform::ws::kText, BuildWsUnsubscribeFrame(list))) return err;
  }
  for (const std::string& topic : SplitWsTopicList(list)) scribleChannelsMap.Remove(Variant(topic));
  return Error();
}

std::string WsHttpClt::GetSubscribleTopics() const {
  std::string out;
  scribleChannelsMap.Range([&](const Variant&, const Variant& value) {
    if (const auto* topic = value.Get<std::string>()) out += *topic + ",";
    return true;
  });
  return out;
}

void WsHttpClt::OnConnected() {
  const std::string list = scribleChannelsMap.ValAsString2(",", nullptr, 0);
  if (!list.empty()) {
    (void)ws->SendMsg(platform::ws::kText, BuildWsSubscribeFrame(list, RequestAttachInfoFlag.load()));
    utils::AppLog()->InfoTypef(LogTypeStr, "[%d]连接服务器(%s)成功, 发送订阅请求:%s", objectDNA, ws->RemoteAddr(), list);
  }
  if (auto hook = OnConnectedFunc.Get()) (*hook)(*this);
}

void WsHttpClt::OnFrame(int type, const std::string& data) {
  const auto callback = onRecvTopic.Get();
  if (!callback || type != platform::ws::kText) return;
  WsClientMessage m = ReadWsClientMessage(data);
  switch (m.kind) {
    case WsClientMessage::Kind::kDeliver:
      utils::RunWithPanicHandlerWithDebugString([&] { (*callback)(*this, m.topic, m.payload); }, data);
      return;
    case WsClientMessage::Kind::kSubscribeReply:
      utils::AppLog()->InfoTypef(LogTypeStr, "[%d]订阅通过成功:%s", objectDNA, m.channels);
      return;
    case WsClientMessage::Kind::kNotJson:
      utils::AppLog()->WarnTypef(LogTypeStr, "非法的数据:%s, 解析异常:%s", WsFrameHex(data), m.parse_error);
      return;
    case WsClientMessage::Kind::kNoTopic:
      utils::AppLog()->WarnTypef(LogTypeStr, "非法的数据:%s, 未指定TOPIC", WsFrameHex(data));
      return;
  }
}

}  // namespace zuknet
