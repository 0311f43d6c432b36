// zuknet::WsSvrConn: one connection of a WebSocket topic server (WsHttpService), from the
// handshake until its receive fails.
//
// It is the connection's subscriber identity on the service's hub: SubscribleChannel and
// UnsubscribleChannel add and remove its topics there, and each delivery on the hub's pool
// queues one text frame for it in its send queue (ws_send_queue.h), whose writer task writes
// them in delivery order; a delivery that the full queue refuses is dropped and leaves its
// error in LastWarning. Frames reach a connection from its send queue, from the service's
// control handler and from its own receive thread; the transport writes them one at a time,
// whole. Once the connection has ended (End), deliveries do nothing, what waits is dropped and
// sends fail.
//
// A connection that asked for attach information gets each message from another connection
// with "info" {"from-addr": the sender's address}: an object message gets the member itself;
// a message that is no object (an array, a string, a number) is kept whole as the "__msg" of
// {"__topic": the topic it was relayed on, "__msg": the message, "info": {...}}, the form in
// which the protocol carries a payload that is no object.
#pragma once

#include <atomic>
#include <initializer_list>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "foundation/core/atomic_shared.h"
#include "foundation/core/error.h"
#include "foundation/core/object.h"
#include "foundation/variant/variant.h"
#include "platform/http/request.h"
#include "platform/ws/conn.h"
#include "runtime/hub/subscribe_caps.h"
#include "runtime/pool/multi_group_task.h"
#include "ws/ws_send_queue.h"

namespace zuknet {

class WsHttpService;

// A message text on the service's hub, shared by every delivery of one dispatch rather than
// copied into each queued delivery.
struct WsHubText : utils::Object {
  explicit WsHubText(std::string t) : text(std::move(t)) {}
  const std::string text;
};
// The text a hub message carries (a WsHubText or a plain text); null for anything else.
const std::string* WsHubTextOf(const utils::Variant& v);

class WsSvrConn : public utils::Object {
  struct Passkey {};

 public:
  // A connection whose send queue's writer tasks run on pool.
  static std::shared_ptr<WsSvrConn> Make(std::weak_ptr<WsHttpService> owner, const utils::MultiGroupTaskRef& pool,
                                         std::shared_ptr<platform::ws::Conn> conn,
                                         std::shared_ptr<const platform::http::Request> request, std::string remote_addr);
  WsSvrConn(Passkey, std::weak_ptr<WsHttpService> owner, std::shared_ptr<platform::ws::Conn> conn,
            std::shared_ptr<const platform::http::Request> request, std::string remote_addr);

  // A text as its bytes (an echo goes back as it came), a value tree (the server's own answers)
  // as its WsTreeFrame with its secrets masked, bytes as they are; anything
  // else fails with "未知的发送数据:%v".
  utils::Error SendV(const utils::Variant& v);
  // Pairs into a new object, sent with SendV; a single value is sent by itself; none fails
  // with "没有需要发送的数据".
  utils::Error SendKVS(std::span<const utils::Variant> kv);
  utils::Error SendKVS(std::initializer_list<utils::Variant> kv) { return SendKVS(std::span(kv.begin(), kv.size())); }
  // The topics of list newly subscribed / actually removed. A topic longer than
  // kMaxWsTopicBytes, past the connection's WsHttpService::kMaxChannelsPerConn topics, or new
  // while the hub holds WsHttpService::kMaxChannels channels, is not subscribed; *refusal (when
  // given) then says which and how many.
  int SubscribleChannel(const std::string& list, std::string* refusal = nullptr);
  int UnsubscribleChannel(const std::string& list);

  // The handshake's request; null once the connection has ended.
  std::shared_ptr<const platform::http::Request> Request() const { return request_.load(); }
  std::string String() const { return remoteAddr; }
  void SetTransAttachInfo(bool on) { trans_attach_info.store(on); }
  std::string LastWarning() const;

  // The close step: every topic leaves the hub, and the connection is marked ended.
  void End();
  std::shared_ptr<WsSvrConn> Self() { return std::static_pointer_cast<WsSvrConn>(shared_from_this()); }

 private:
  // The hub's callback of every subscription of every connection: the subscriber id is the
  // connection, which its entry and each waiting delivery keep alive. A function, so that a
  // subscription's callback holds no copy of anything.
  static bool Deliver(const utils::Variant& sender, const std::string& topic, const utils::Variant& subscriber,
                      const utils::Variant& data, const utils::Variant& tag, bool* stop);
  bool OnChannelRecv(const utils::Variant& sender, const std::string& topic, const utils::Variant& data);
  // The send queue's write: one text frame, counted, or its failure kept as the last warning.
  void WriteDelivery(const std::string& text);
  void KeepWarning(const utils::Error& err);
  // The topics this connection subscribes, added before the hub's subscription and removed
  // after its removal: true when topic was not there yet / was there.
  bool AddTopic(const std::string& topic);
  bool RemoveTopic(const std::string& topic);
  bool HasTopic(const std::string& topic) const;
  int TopicCount() const;

  mutable std::mutex topics_mu_;
  std::vector<std::string> topics_;  // sorted; guarded by topics_mu_
  const std::weak_ptr<WsHttpService> owner;
  std::shared_ptr<WsSendQueue> sendQueue_;  // set by Make, before the connection is shared
  utils::AtomicShared<platform::ws::Conn> conn;
  std::atomic<bool> trans_attach_info{false};
  const std::string remoteAddr;
  utils::AtomicShared<const platform::http::Request> request_;
  mutable std::mutex mu_;
  std::string lastWarning;  // guarded by mu_
};

}  // namespace zuknet
