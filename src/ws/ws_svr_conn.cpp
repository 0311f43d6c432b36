#include "ws/ws_svr_conn.h"

#include <algorithm>
#include <cstdio>
#include <utility>

#include "foundation/core/locked_field.h"
#include "foundation/log/logger.h"
#include "foundation/text/date_helpers.h"
#include "foundation/text/secret_text.h"
#include "foundation/variant/sprintf.h"
#include "wrapper/super_value.h"
#include "ws/ws_http_service.h"
#include "ws/ws_protocol.h"

namespace zuknet {

using utils::Error;
using utils::Variant;
using wrapper::SuperValue;

namespace {

// The member key of tree as an object: made (or replaced) when it is missing or not an object.
SuperValue ObjectMember(SuperValue& tree, std::string_view key) {
  SuperValue member = tree.ValueByName(key);
  if (member && member.IsObject()) return member;
  tree.SetKeyValue(key, Variant(SuperValue::NewObject()));
  return tree.ValueByName(key);
}

// A message that is no object, kept whole as the payload of an object that can carry "info".
SuperValue WrapNonObject(const std::string& topic, const SuperValue& message) {
  SuperValue out = SuperValue::NewObject();
  out.SetKeyString(kWsTopicKey, topic);
  out.SetKeyValue(kWsMsgKey, Variant(message));
  return out;
}

// The text a hub message carries, shared with the message when it is a WsHubText.
WsSendQueue::Text SharedHubText(const Variant& v) {
  if (const auto* text = v.Get<std::string>()) return std::make_shared<const std::string>(*text);
  const auto* ref = v.Get<utils::ObjectRef>();
  const auto* shared = ref ? dynamic_cast<const WsHubText*>(ref->get()) : nullptr;
  return shared ? WsSendQueue::Text(*ref, &shared->text) : nullptr;
}

std::shared_ptr<WsSvrConn> ConnOf(const Variant& v) {
  const auto* ref = v.Get<utils::ObjectRef>();
  return ref ? std::dynamic_pointer_cast<WsSvrConn>(*ref) : nullptr;
}

}  // namespace

const std::string* WsHubTextOf(const Variant& v) {
  if (const auto* text = v.Get<std::string>()) return text;
  const auto* ref = v.Get<utils::ObjectRef>();
  const auto* shared = ref ? dynamic_cast<const WsHubText*>(ref->get()) : nullptr;
  return shared ? &shared->text : nullptr;
}

std::shared_ptr<WsSvrConn> WsSvrConn::Make(std::weak_ptr<WsHttpService> owner, const utils::MultiGroupTaskRef& pool,
                                           std::shared_ptr<platform::ws::Conn> conn,
                                           std::shared_ptr<const platform::http::Request> request,
                                           std::string remote_addr) {
  auto c = std::make_shared<WsSvrConn>(Passkey{}, std::move(owner), std::move(conn), std::move(request),
                                       std::move(remote_addr));
  std::weak_ptr<WsSvrConn> weak = c;
  c->sendQueue_ = std::make_shared<WsSendQueue>(pool, [weak](const std::string& text) {
    if (auto self = weak.lock()) self->WriteDelivery(text);
  });
  return c;
}

WsSvrConn::WsSvrConn(Passkey, std::weak_ptr<WsHttpService> o, std::shared_ptr<platform::ws::Conn> c,
                     std::shared_ptr<const platform::http::Request> request, std::string remote_addr)
    : owner(std::move(o)), conn(std::move(c)), remoteAddr(std::move(remote_addr)), request_(std::move(request)) {}

std::string WsSvrConn::LastWarning() const { return utils::ReadLocked(mu_, lastWarning); }

Error WsSvrConn::SendV(const Variant& v) {
  std::string bytes;
  if (const auto* text = v.Get<std::string>()) {
    bytes = *text;
  } else if (const auto* raw = v.Get<utils::Bytes>()) {
    bytes.assign(raw->begin(), raw->end());
  } else if (SuperValue tree = SuperValue::FromVariant(v)) {
    bytes = utils::MaskSecretText(WsTreeFrame(tree));  // the server's own answers, masked as they leave
  } else {
    return Error::New(utils::Sprintf("未知的发送数据:%v", v));
  }
  const auto c = conn.load();
  return c ? c->WriteMessage(platform::ws::kText, bytes) : Error::New("尚未建立连接");
}

Error WsSvrConn::SendKVS(std::span<const Variant> kv) {
  if (kv.empty()) return Error::New("没有需要发送的数据");
  if (kv.size() == 1) return SendV(kv[0]);
  SuperValue msg = SuperValue::NewObject();
  msg.SetKeyValues(kv);
  return SendV(Variant(msg));
}

bool WsSvrConn::Deliver(const Variant& sender, const std::string& topic, const Variant& subscriber, const Variant& data,
                        const Variant&, bool*) {
  const auto* ref = subscriber.Get<utils::ObjectRef>();
  // Only a connection subscribes with this callback, under its own id.
  return ref != nullptr && *ref && static_cast<WsSvrConn*>(ref->get())->OnChannelRecv(sender, topic, data);
}

bool WsSvrConn::AddTopic(const std::string& topic) {
  std::lock_guard lock(topics_mu_);
  const auto it = std::lower_bound(topics_.begin(), topics_.end(), topic);
  if (it != topics_.end() && *it == topic) return false;
  topics_.insert(it, topic);
  return true;
}

bool WsSvrConn::RemoveTopic(const std::string& topic) {
  std::lock_guard lock(topics_mu_);
  const auto it = std::lower_bound(topics_.begin(), topics_.end(), topic);
  if (it == topics_.end() || *it != topic) return false;
  topics_.erase(it);
  return true;
}

bool WsSvrConn::HasTopic(const std::string& topic) const {
  std::lock_guard lock(topics_mu_);
  return std::binary_search(topics_.begin(), topics_.end(), topic);
}

int WsSvrConn::TopicCount() const {
  std::lock_guard lock(topics_mu_);
  return static_cast<int>(topics_.size());
}

bool WsSvrConn::OnChannelRecv(const Variant& sender, const std::string& topic, const Variant& data) {
  if (!conn.load()) return false;
  WsSendQueue::Text text;
  const auto from = ConnOf(sender);
  if (const std::string* hub_text = WsHubTextOf(data)) {
    if (from && trans_attach_info.load()) {
      // This receiver's own copy: other deliveries keep writing the message unchanged.
      SuperValue msg = wrapper::NewSVObjectFromBufIfErrThenNew(*hub_text);
      if (!msg.IsObject()) msg = WrapNonObject(topic, msg);
      ObjectMember(msg, "info").SetKeyString("from-addr", from->remoteAddr);
      text = std::make_shared<const std::string>(WsTreeFrame(msg));
    } else {
      text = SharedHubText(data);
    }
  } else if (const auto* raw = data.Get<utils::Bytes>()) {
    text = std::make_shared<const std::string>(raw->begin(), raw->end());
  } else {
    const std::string line = utils::Sprintf("[WsSvrConn.onChannelRecv]未知的分发数据:%v\r\n", data);
    std::fputs(line.c_str(), stderr);
    return false;
  }
  if (utils::Error err = sendQueue_->Push(std::move(text))) KeepWarning(err);
  return true;
}

void WsSvrConn::WriteDelivery(const std::string& text) {
  const auto c = conn.load();
  if (!c) return;
  if (const Error err = c->WriteMessage(platform::ws::kText, text)) {
    KeepWarning(err);
    return;
  }
  if (auto svc = owner.lock()) {
    if (auto mon = svc->monitor_SendSize.load()) mon->DeltaBuf(text);
  }
}

void WsSvrConn::KeepWarning(const Error& err) {
  utils::WriteLocked(mu_, lastWarning,
                     utils::Sprintf("[%s]发送数据出现异常:%s", utils::NowString(), err.Text()));
}

int WsSvrConn::SubscribleChannel(const std::string& list, std::string* refusal) {
  auto svc = owner.lock();
  if (!svc) return 0;
  int n = 0;
  int over_budget = 0;
  int over_share = 0;
  // The topics this connection holds, counted once here: subscribes running at once may pass
  // the connection's share by as many as they are, as for the channel bound below.
  int held = TopicCount();
  int too_long = 0;
  const Variant self(Self());
  for (const std::string& topic : SplitWsTopicList(list)) {
    if (topic.size() > kMaxWsTopicBytes) {
      ++too_long;
      continue;
    }
    if (held >= WsHttpService::kMaxChannelsPerConn && !HasTopic(topic)) {
      ++over_share;
      continue;
    }
    // Checked before the hub makes the channel; subscribes running at once may pass the bound
    // by as many as they are.
    if (!svc->sc->HasChannel(topic) && svc->sc->ChannelCount() >= WsHttpService::kMaxChannels) {
      ++over_budget;
      continue;
    }
    if (!AddTopic(topic)) continue;  // subscribed already
    utils::AppLog()->DebugTypef(svc->LogTypeStr, "[订阅]通道:[%s], %s", topic, remoteAddr);
    ++held;
    svc->sc->SubscribeChannel(topic, self, &WsSvrConn::Deliver);
    if (!conn.load()) {
      // The connection ended meanwhile and its close step may have missed this topic: a
      // subscription left on the hub would outlive the connection.
      RemoveTopic(topic);
      svc->sc->UnsubscribeChannel(topic, self);
      --held;
      continue;
    }
    ++n;
  }
  std::string text;
  if (too_long > 0) text = utils::Sprintf("%d个通道名超过%d字节, 未订阅", too_long, kMaxWsTopicBytes);
  if (over_share > 0) {
    if (!text.empty()) text += "; ";
    text += utils::Sprintf("单个连接订阅通道数已达上限[%d], %d个通道未订阅", WsHttpService::kMaxChannelsPerConn, over_share);
  }
  if (over_budget > 0) {
    if (!text.empty()) text += "; ";
    text += utils::Sprintf("订阅通道数已达上限[%d], %d个新通道未订阅", WsHttpService::kMaxChannels, over_budget);
  }
  if (!text.empty()) {
    utils::AppLog()->WarnTypef(svc->LogTypeStr, "[订阅]%s, %s", text, remoteAddr);
    {
      std::lock_guard lock(mu_);
      lastWarning = utils::Sprintf("[%s]%s", utils::NowString(), text);
    }
    if (refusal != nullptr) *refusal = std::move(text);
  }
  return n;
}

int WsSvrConn::UnsubscribleChannel(const std::string& list) {
  auto svc = owner.lock();
  if (!svc) return 0;
  int n = 0;
  const Variant self(Self());
  for (const std::string& topic : SplitWsTopicList(list)) {
    if (!RemoveTopic(topic)) continue;
    utils::AppLog()->DebugTypef(svc->LogTypeStr, "[取消订阅]通道:[%s], %s", topic, remoteAddr);
    svc->sc->UnsubscribeChannel(topic, self);
    ++n;
  }
  return n;
}

void WsSvrConn::End() {
  conn.store(nullptr);
  sendQueue_->Close();
  request_.store(nullptr);
  auto svc = owner.lock();
  const Variant self(Self());
  std::vector<std::string> topics;
  {
    std::lock_guard lock(topics_mu_);
    topics.swap(topics_);
  }
  if (svc) {
    for (const std::string& topic : topics) svc->sc->UnsubscribeChannel(topic, self);
    svc->sc->ReleaseSubscriber(self);
  }
  if (svc) utils::AppLog()->DebugTypef(svc->LogTypeStr, "[断线][%s]", remoteAddr);
}

}  // namespace zuknet
