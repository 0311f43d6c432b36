#include "ws/ws_http_service.h"

#include <utility>

#include "foundation/core/locked_field.h"
#include "foundation/log/logger.h"
#include "foundation/threads/panic.h"
#include "platform/http/error_reply.h"
#include "platform/http/same_origin.h"
#include "platform/net/peer_addr.h"
#include "platform/ws/handshake.h"
#include "ws/ws_conn_ex.h"
#include "ws/ws_protocol.h"

namespace zuknet {

using utils::Variant;
using wrapper::SuperValue;

namespace {

constexpr char kWsTooManyConnections[] = "503 too many WebSocket connections";
constexpr char kWsTooManyFromOneAddress[] = "503 too many WebSocket connections from one address";
constexpr char kWsOutOfDescriptors[] = "503 WebSocket connections out of the descriptor budget";
constexpr char kWsForeignOrigin[] = "websocket: request origin not allowed: 'Origin' header does not name this host";

// "503 too many WebSocket connections from one address (32)": a refusal with the bound it met.
std::string Counted(const char* text, size_t bound) { return std::string(text) + " (" + std::to_string(bound) + ")"; }

platform::net::ConnectionBudget::Limits PlaceLimits(size_t max_online) {
  platform::net::ConnectionBudget::Limits limits = platform::net::ListenerLimits(max_online, 1);
  // The device's own clients (its load tester, a local script) may take every place.
  limits.operator_unshared = true;
  return limits;
}

const Variant& ServiceGroup() {
  static const Variant id("WsHttpService-cmd");
  return id;
}

Variant HubText(std::string text) { return Variant(std::make_shared<WsHubText>(std::move(text))); }

// What goes on the hub: a value tree as its WsTreeFrame, made once here (deliveries run in
// parallel and must not share a tree), a text as it is, anything else unchanged.
Variant HubMessage(const Variant& v) {
  if (SuperValue tree = SuperValue::FromVariant(v)) return HubText(WsTreeFrame(tree));
  if (const auto* text = v.Get<std::string>()) return HubText(*text);
  return v;
}

}  // namespace

std::shared_ptr<WsHttpService> NewWsHttpServiceHandleEx(WsAddRouteFunc add, WsRemoveRouteFunc remove) {
  auto svc = std::make_shared<WsHttpService>(WsHttpService::Passkey{}, std::move(add), std::move(remove));
  std::weak_ptr<WsHttpService> weak = svc;
  svc->sc->SubscribeChannel(std::string(kWsCmdTopic), ServiceGroup(),
                            [weak](const Variant& sender, const std::string&, const Variant&, const Variant& data,
                                   const Variant&, bool*) {
                              auto self = weak.lock();
                              return self && self->OnCmd(sender, data);
                            });
  return svc;
}

WsHttpService::WsHttpService(Passkey, WsAddRouteFunc add, WsRemoveRouteFunc remove)
    : places_(platform::net::ConnectionBudget::New(PlaceLimits(kDefaultMaxOnline))),
      handefun(std::move(add)),
      unhandlefun(std::move(remove)),
      sc(utils::NewSubscribeCenterShared()) {
  sc->ConfigASyncTaskDefaultMaxQueue(kChannelMaxQueueSize);
  ConnOptions.idle_timeout = kIdlePing;
}

void WsHttpService::SetMaxOnline(size_t n) { places_->SetLimits(PlaceLimits(n == 0 ? kDefaultMaxOnline : n)); }

platform::net::ConnectionBudget::Ticket WsHttpService::TakePlace(const std::string& remote, std::string& refusal) {
  using Refusal = platform::net::ConnectionBudget::Refusal;
  Refusal why = Refusal::kNone;
  platform::net::ConnectionBudget::Ticket place = places_->Admit(platform::net::PeerHost(remote), why);
  const platform::net::ConnectionBudget::Limits limits = places_->GetLimits();
  switch (why) {
    case Refusal::kNone:
      break;
    case Refusal::kListenerFull:
      refusal = kWsTooManyConnections;
      break;
    case Refusal::kPeerShare:
      refusal = Counted(kWsTooManyFromOneAddress, limits.per_peer);
      break;
    case Refusal::kDescriptors:
      refusal = Counted(kWsOutOfDescriptors, platform::net::PeerDescriptorBudget());
      break;
  }
  return place;
}

// The shared pool serves on: the hub's deliveries still waiting call nothing, and the
// connections' writer tasks end with their connections.
WsHttpService::~WsHttpService() { sc->Stop(); }

std::string WsHttpService::ServiceURL() const { return utils::ReadLocked(mu_, ws_req_url); }

void WsHttpService::ConfigMonitor(std::shared_ptr<utils::MonitorSpeedSizeRec> send,
                                  std::shared_ptr<utils::MonitorSpeedSizeRec> recv) {
  monitor_SendSize.store(std::move(send));
  monitor_RecvSize.store(std::move(recv));
}

platform::http::Handler WsHttpService::RouteHandler() {
  std::weak_ptr<WsHttpService> weak = weak_from_this();
  return [weak](platform::http::ResponseWriter& w, platform::http::Request& r) {
    auto self = weak.lock();
    if (!self) return;
    utils::RunWithPanicHandlerWithDebugString([&] { self->onHttpHandle(w, r); }, "WsHttpService-onHttpHandle");
  };
}

bool WsHttpService::ConfigServiceUrl(const std::string& path) {
  std::string old;
  {
    std::lock_guard lock(mu_);
    if (path == ws_req_url) return false;
    old = std::exchange(ws_req_url, path);
  }
  if (unhandlefun) unhandlefun(old);
  if (!path.empty() && handefun) handefun(path, RouteHandler());
  return true;
}

void WsHttpService::Close() {
  const std::string path = ServiceURL();
  if (!path.empty() && unhandlefun) unhandlefun(path);
}

void WsHttpService::onHttpHandle(platform::http::ResponseWriter& w, platform::http::Request& r) {
  // A page of another site may open a WebSocket anywhere; its browser names the page in Origin.
  // A handshake without Origin is refused by the transport below.
  if (r.headers.Has("Origin") && !platform::http::OriginNamesHost(r.headers.Get("Origin"), r.headers.Get("Host"))) {
    platform::http::Error(w, kWsForeignOrigin, 403);
    return;
  }
  // Refused before the upgrade, so a flood of peers ends here, holding nothing. The place is
  // held until the connection's loop ends; while the handshake is answered, the HTTP server's
  // slot still counts the same descriptor too (it gives it back at the upgrade), which only
  // errs on the safe side.
  std::string refusal;
  const platform::net::ConnectionBudget::Ticket place = TakePlace(r.remote_addr, refusal);
  if (!place) {
    platform::http::Error(w, refusal, 503);
    return;
  }
  std::shared_ptr<platform::ws::Conn> transport;
  if (platform::ws::Accept(w, r, ConnOptions, transport)) return;  // refused, and answered
  const std::string remote = r.remote_addr.empty() ? transport->Location() : r.remote_addr;
  // The connection keeps the handshake's request without its body, which belongs to the server.
  platform::http::Request handshake = r;
  handshake.body.reset();
  auto c = WsSvrConn::Make(weak_from_this(), sc->Task(), transport,
                           std::make_shared<const platform::http::Request>(std::move(handshake)), remote);
  // The close step runs however the loop ends; the descriptor goes back to the server only
  // once no other thread can write to it.
  struct CloseStep {
    WsSvrConn& conn;
    platform::ws::Conn& transport;
    ~CloseStep() {
      conn.End();
      transport.Retire();
    }
  } close_step{*c, *transport};

  if (auto hook = OnWsConnected.Get(); hook && !(*hook)(*this, *c)) return;
  for (;;) {
    WsMessage m = ReceiveMessage(*transport);
    if (m.err) {
      utils::AppLog()->DebugTypef(LogTypeStr, "接收消息出现异常:%s", m.err.Text());
      return;
    }
    if (auto mon = monitor_RecvSize.load()) mon->DeltaBuf(m.data);
    if (m.type != platform::ws::kText) continue;
    utils::RunWithPanicHandlerWithDebugString([&] { Receive(*c, m.data); }, m.data);
  }
}

void WsHttpService::Receive(WsSvrConn& c, const std::string& data) {
  auto [msg, err] = wrapper::NewSVFromBuf(data);
  if (err) {
    utils::AppLog()->WarnTypef(LogTypeStr, "非法的数据:%s, from:%s, err:%s", WsFrameExcerpt(data), c.String(), err.Text());
    return;
  }
  const std::string topic = WsServerTopicOf(msg);
  // The frame is valid JSON and UTF-8: what goes on unchanged is sent as it came, never
  // rendered again.
  if (topic == kWsEchoTopic) {
    (void)c.SendV(Variant(data));  // a failed echo shows at the next read
    return;
  }
  const bool attach = TransAttachInfoFlag.load();
  if (attach) {
    SuperValue clients = msg.ValueByName("__clients");
    if (!clients || !clients.IsObject()) {
      msg.SetKeyValue("__clients", Variant(SuperValue::NewObject()));
      clients = msg.ValueByName("__clients");
    }
    clients.SetKeyString("from-addr", c.String());
  }
  if (auto hook = OnTransTopicEx.Get()) {
    (*hook)(*this, c, topic, msg);
    return;
  }
  if (!sc->HasSubscribers(topic)) return;  // nobody to render it for
  const auto hook = OnTransTopic.Get();
  if (!attach && !hook) {
    sc->DispatchData(topic, Variant(c.Self()), HubText(data), {});
    return;
  }
  Variant out(msg);
  if (hook) {
    Variant replaced = (*hook)(*this, c, topic, msg);
    if (!replaced.IsNone()) out = std::move(replaced);
  }
  sc->DispatchData(topic, Variant(c.Self()), HubMessage(out), {});
}

bool WsHttpService::OnCmd(const Variant& sender, const Variant& data) {
  const auto* ref = sender.Get<utils::ObjectRef>();
  const auto c = ref ? std::dynamic_pointer_cast<WsSvrConn>(*ref) : nullptr;
  if (!c) {
    utils::AppLog()->WarnTypef(LogTypeStr, "命令没有Sender");
    return false;
  }
  const std::string* text = WsHubTextOf(data);
  if (!text) return false;
  auto [cmd, err] = wrapper::NewSVFromBuf(*text);
  if (err || !cmd.IsObject()) return false;
  const std::string name = cmd.AsString("cmd");
  const std::string list = cmd.AsString("channels");
  if (name == "subscribe") {
    std::string refusal;
    const int n = c->SubscribleChannel(list, &refusal);
    if (cmd.Exists("request-attach")) c->SetTransAttachInfo(cmd.AsInt64("request-attach") == 1);
    if (refusal.empty()) {
      (void)c->SendKVS({"code", 0, "channels", list, "n", n, "client-addr", c->String()});
    } else {
      // A refused topic is an error, not a success that delivers nothing.
      (void)c->SendKVS({"code", -1, "msg", refusal, "channels", list, "n", n, "client-addr", c->String()});
    }
  } else if (name == "unsubscribe") {
    const int n = c->UnsubscribleChannel(list);
    (void)c->SendKVS({"code", 0, "channels", list, "n", n});
  }
  return true;
}

void WsHttpService::DispatchMessage(const std::string& topic, const Variant& payload) {
  std::string text;
  if (const auto* s = payload.Get<std::string>()) {
    text = BuildWsWrappedText(topic, *s);
  } else if (const SuperValue tree = SuperValue::FromVariant(payload)) {
    // Other subscribers may be reading the published tree at the same time: mark a copy.
    SuperValue framed = tree.Clone();
    framed.SetKeyValue(kWsTopicKey, Variant(topic));
    text = framed.String();
  } else {
    SuperValue msg = SuperValue::NewObject();
    msg.SetKeyValue(kWsTopicKey, Variant(topic));
    msg.SetKeyValue(kWsMsgKey, payload);
    text = msg.String();
  }
  sc->DispatchData(topic, {}, HubText(std::move(text)), {});
}

}  // namespace zuknet
