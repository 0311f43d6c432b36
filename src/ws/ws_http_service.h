// zuknet::WsHttpService: the server side of the WebSocket topic protocol (ws_protocol.h), on one
// URL path of an HTTP route map.
//
// Every connection (WsSvrConn) may subscribe to topics ("/cmd" frames) and publish on them;
// each published object is relayed to every connection subscribed to exactly its topic, the
// publisher included when it subscribed. The relay is an asynchronous hub on the process-wide
// pool (DefaultWorkers; the service starts no thread of its own), which gives each receiving
// connection a serial group there with at most 10240 of its deliveries waiting, over all the
// topics it subscribes; each delivery only queues its frame in the connection's send queue (at
// most 10240 frames and 1 MiB; ws_send_queue.h), whose writer task, on the same pool, writes to
// the peer. So a slow peer holds up only itself, and what waits for it is bounded in bytes:
// frames that its full queue refuses are dropped (the connection's LastWarning says so). Once
// the service has gone, its hub's waiting deliveries call nothing.
// "__ECHO" objects go back to their sender only; objects without a topic are relayed on
// "unkown". A connection and its subscriptions end when its receive fails: the peer left, sent
// a text frame that is not UTF-8 (closed 1007), stayed silent (a peer from which nothing came
// for 30 s is pinged, and dropped when nothing comes for 30 s more), or the HTTP server
// stopped and shut it down.
//
// A handshake is served only from this host's own pages and from clients that are no browser:
// its Origin must name the host and port of its Host (same_origin.h), else 403; one without
// Origin is refused too (403, the header is missing).
// Open connections take places in a connection budget of the service (platform/net/
// connection_budget.h): at most MaxOnline at once (kDefaultMaxOnline unless set), at most a
// share of them (an eighth, at least 4) from one peer address, and each holds one descriptor
// of the process's peer budget, as every listener's connections do, so that WebSocket peers
// cannot take the descriptors the control service keeps. A handshake that finds no place is
// refused with 503 before the upgrade, its text saying which bound it met. An upgraded
// connection no longer takes one of the HTTP server's connection slots, so WebSocket peers,
// however many, never keep the listener from answering HTTP requests. The hub holds a channel
// per topic while some connection subscribes it, at most kMaxChannels at once, one connection
// at most kMaxChannelsPerConn topics, and topics of at most kMaxWsTopicBytes: a subscribe that
// names a longer topic, topics past its connection's share or new topics past the bound, is
// answered with code -1 and "msg" saying so (its other topics are subscribed and counted in
// "n"; the connection's LastWarning and a warning in the log say so too). Channels go with
// their last subscriber, so one peer that subscribed many topics gives them back by leaving.
//
// A published object is relayed only when its topic has subscribers, as the frame's own text
// (it parsed as JSON) unless something changes it: the server's attach option or an
// OnTransTopic hook, and then as its compact JSON text (WsTreeFrame), made once on the
// publisher's receive thread. Every delivery writes that text (with "info" added for
// connections that asked for attach information): the deliveries run in parallel and never
// share a value tree. An echo goes back as it came.
//
// ConfigServiceUrl moves the route; Close removes it (open connections stay until their peers
// leave). Callbacks run with no lock held.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "foundation/core/atomic_shared.h"
#include "foundation/variant/variant.h"
#include "platform/http/handler.h"
#include "platform/net/connection_budget.h"
#include "platform/ws/conn.h"
#include "runtime/core/monitor_speed_rec.h"
#include "runtime/hub/subscribe_center.h"
#include "runtime/hub/subscribe_hook.h"
#include "wrapper/super_value.h"
#include "ws/ws_svr_conn.h"

namespace zuknet {

using WsAddRouteFunc = std::function<void(const std::string& path, platform::http::Handler handler)>;
using WsRemoveRouteFunc = std::function<void(const std::string& path)>;

class WsHttpService : public std::enable_shared_from_this<WsHttpService> {
  struct Passkey {};

 public:
  static constexpr int32_t kChannelMaxQueueSize = 10240;
  static constexpr int32_t kDefaultMaxOnline = 256;
  // The most channels the relay hub holds at once for topics that connections subscribe (about
  // 750 bytes a topic and its name); past the bound only topics that have a channel already can
  // be subscribed.
  static constexpr int kMaxChannels = 4096;
  // The topics one connection may subscribe at once: an eighth of the channels, so that one
  // connection cannot leave the others no new topic.
  static constexpr int kMaxChannelsPerConn = kMaxChannels / 8;
  static constexpr std::chrono::seconds kIdlePing{30};

  WsHttpService(Passkey, WsAddRouteFunc add, WsRemoveRouteFunc remove);
  ~WsHttpService();
  WsHttpService(const WsHttpService&) = delete;
  WsHttpService& operator=(const WsHttpService&) = delete;

  // Settings for set-up time.
  std::string LogTypeStr;
  std::atomic<bool> TransAttachInfoFlag{false};
  platform::ws::ConnOptions ConnOptions;
  utils::HookSlot<std::function<bool(WsHttpService&, WsSvrConn&)>> OnWsConnected;
  utils::HookSlot<std::function<utils::Variant(WsHttpService&, WsSvrConn&, const std::string&, const wrapper::SuperValue&)>>
      OnTransTopic;
  utils::HookSlot<std::function<void(WsHttpService&, WsSvrConn&, const std::string&, const wrapper::SuperValue&)>>
      OnTransTopicEx;

  bool ConfigServiceUrl(const std::string& path);
  void Close();
  std::string ServiceURL() const;
  // The most connections open at once (0: kDefaultMaxOnline); one peer address gets the
  // default share of them. Connections already open stay.
  void SetMaxOnline(size_t n);
  int32_t Online() const { return static_cast<int32_t>(places_->Live()); }
  std::string ExStatus() const { return sc->StatusString(); }
  void ConfigMonitor(std::shared_ptr<utils::MonitorSpeedSizeRec> send, std::shared_ptr<utils::MonitorSpeedSizeRec> recv);
  // Publishes from the server itself, with no sender.
  void DispatchMessage(const std::string& topic, const utils::Variant& payload);
  const utils::SubscribeCenterRef& Hub() const { return sc; }

 private:
  friend class WsSvrConn;
  friend std::shared_ptr<WsHttpService> NewWsHttpServiceHandleEx(WsAddRouteFunc add, WsRemoveRouteFunc remove);

  void onHttpHandle(platform::http::ResponseWriter& w, platform::http::Request& r);
  void Receive(WsSvrConn& c, const std::string& data);
  bool OnCmd(const utils::Variant& sender, const utils::Variant& data);
  platform::http::Handler RouteHandler();
  // A place for a connection from remote, or an empty ticket with the text of its 503.
  platform::net::ConnectionBudget::Ticket TakePlace(const std::string& remote, std::string& refusal);

  mutable std::mutex mu_;
  std::string ws_req_url;  // guarded by mu_
  const std::shared_ptr<platform::net::ConnectionBudget> places_;
  const WsAddRouteFunc handefun;
  const WsRemoveRouteFunc unhandlefun;
  const utils::SubscribeCenterRef sc;
  utils::AtomicShared<utils::MonitorSpeedSizeRec> monitor_SendSize;
  utils::AtomicShared<utils::MonitorSpeedSizeRec> monitor_RecvSize;
};

std::shared_ptr<WsHttpService> NewWsHttpServiceHandleEx(WsAddRouteFunc add, WsRemoveRouteFunc remove);

}  // namespace zuknet
