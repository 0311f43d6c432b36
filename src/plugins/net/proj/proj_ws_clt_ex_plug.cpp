#include "plugins/net/proj/proj_ws_clt_ex_plug.h"

#include <utility>

#include "foundation/log/logger.h"
#include "foundation/text/date_helpers.h"
#include "foundation/variant/sprintf.h"
#include "host/placeholders/placeholders.h"
#include "host/plugs/item_policy.h"
#include "host/plugs/plug_registry.h"
#include "plugins/common/record_page.h"
#include "plugins/net/ws_publish.h"

namespace plgnet {

using utils::Error;
using utils::Variant;
using wrapper::SuperValue;

namespace {

constexpr char kAllTopics[] = "*";

}  // namespace

ProjWsCltExPlug::ProjWsCltExPlug() : ex(utils::NewSubscribeCenterASync()) {
  std::weak_ptr<ClientSlot> slot = client_;
  ex->OnSubChannel.Set([slot](const std::string& topic, int) {
    const auto s = slot.lock();
    if (s == nullptr || topic == kAllTopics) return;
    if (const auto clt = s->clt.load()) clt->SubScribleTopic(topic);
  });
  ex->OnUnSubChannel.Set([slot](const std::string& topic, int remaining) {
    const auto s = slot.lock();
    if (s == nullptr || topic == kAllTopics || remaining != 0) return;
    if (const auto clt = s->clt.load()) (void)clt->UnsubScribleTopic(topic);
  });
}

ProjWsCltExPlug::~ProjWsCltExPlug() { StopClient(); }

std::vector<utils::KeySetting> ProjWsCltExPlug::Keys() {
  return {{std::string(kRequestAttachKey), utils::SettingKind::kInteger}, {std::string(kUrlKey), utils::SettingKind::kText}};
}

Error ProjWsCltExPlug::ReloadConf(const SuperValue& conf) {
  if (IsRelease()) return {};  // a released bridge starts no client again
  monitors_.Register();
  if (conf.Exists(kRequestAttachKey)) {
    request_attach = conf.AsInt(kRequestAttachKey);
    if (const auto clt = Client()) clt->RequestAttachInfoFlag = request_attach.load();
  }
  if (conf.Exists(kUrlKey)) {
    const std::string url = plgbase::ReplacePlaceholderForFileName(conf.AsString(kUrlKey));
    if (const auto clt = Client()) {
      clt->ConfigWsReqUrl(url, "", plgbase::PeerScopeOfThisLoad());
    } else if (!url.empty()) {
      StartClient(url, plgbase::PeerScopeOfThisLoad());
    }
  }
  return {};
}

void ProjWsCltExPlug::StartClient(const std::string& url, platform::net::PeerScope peers) {
  std::lock_guard lock(mu_);
  if (run_ != nullptr) return;  // another configuration made it meanwhile
  auto clt = zuknet::NewWsHttpClt(url, "", peers);
  clt->RequestAttachInfoFlag = request_attach.load();
  std::weak_ptr<ProjWsCltExPlug> weak = std::static_pointer_cast<ProjWsCltExPlug>(shared_from_this());
  clt->ConfigOnRecvTopic([weak](zuknet::WsHttpClt& c, const std::string& topic, const Variant& payload) {
    if (const auto self = weak.lock()) self->OnRecv(c, topic, payload);
  });
  clt->ConfigWsOnConnectErr([weak](zuknet::WsClient& c, const Error& err) {
    if (const auto self = weak.lock()) {
      utils::AppLog()->WarnTypef(self->GetPlugID(), "[%d]连接服务器(%s)异常:%s", self->CheckDNA(), c.GetWsReqUrl(),
                                 err.Text());
    }
  });
  clt->OnConnectedFunc.Set([weak](zuknet::WsHttpClt&) {
    if (const auto self = weak.lock()) ++self->conn_n;
  });
  clt->ConfigMonitor(monitors_.send, monitors_.recv);
  client_->clt.store(clt);
  // Topics subscribed here before the client existed are subscribed at the server as well, so
  // that those subscribers are not left waiting for messages that never come.
  for (const std::string& topic : ex->GetChannelIDList()) {
    if (topic != kAllTopics && ex->ChannelSubscribeCount(topic) > 0) clt->SubScribleTopic(topic);
  }
  run_ = std::make_unique<plugins::WsClientRun>(std::move(clt));
}

void ProjWsCltExPlug::OnRecv(zuknet::WsHttpClt& clt, const std::string& topic, const Variant& payload) {
  // The tag names the bridge by its id: a strong reference queued in the bridge's own hub would
  // keep a released bridge alive inside its pool.
  ex->DispatchData(topic, Variant(clt.shared_from_this()), payload, Variant(GetPlugID()));
}

void ProjWsCltExPlug::StopClient() {
  std::unique_ptr<plugins::WsClientRun> run;
  {
    std::lock_guard lock(mu_);
    run = std::move(run_);
  }
  if (run != nullptr) run->Stop();  // outside the lock: the loop's callbacks may need the plug-in
}

utils::Result<Variant> ProjWsCltExPlug::OnObjectNotify(const Variant&, int code, const Variant& data) {
  return plugins::HandleNotify(
      code, data, [this](const SuperValue& conf) { return ReloadConf(conf); },
      [this] {
        Release();
        StopClient();
        monitors_.Unregister();
      });
}

void ProjWsCltExPlug::SubscribeChannel(const std::string& topic, const Variant& subscriber_id,
                                       utils::SubscribeCallback cb) {
  ex->SubscribeChannel(topic, subscriber_id, std::move(cb));
}

bool ProjWsCltExPlug::UnsubscribeChannel(const std::string& topic, const Variant& subscriber_id) {
  return ex->UnsubscribeChannel(topic, subscriber_id);
}

Error ProjWsCltExPlug::DispatchData(const std::string& topic, const Variant&, const Variant& data, const Variant&) {
  return SendKVs(topic, {data});
}

Error ProjWsCltExPlug::SendKVs(const std::string& topic, const utils::VariantList& values) {
  return plugins::PublishKVs(Client().get(), topic, values);
}

HttpFaceResult ProjWsCltExPlug::OnHttpStatus(PlgHttpRec& rec) {
  const auto clt = Client();
  SuperValue record = SuperValue::NewObject();
  record.SetKeyString("send-info", plugins::WsMonitors::SpeedText(*monitors_.send));
  record.SetKeyString("recv-info", plugins::WsMonitors::SpeedText(*monitors_.recv));
  record.SetKeyInt("conn-n", ConnN());
  record.SetKeyString("ex", ex->StatusString());
  record.SetKeyString("ws-sub-topic", clt == nullptr ? "" : clt->GetSubscribleTopics());
  record.SetKeyBool("connected", clt != nullptr && clt->IsConnected());
  record.SetKeyString("lastdis", clt == nullptr ? "" : clt->LastDisreason());
  plugins::WriteRecordPage(rec, record);
  return {};
}

HttpFaceResult ProjWsCltExPlug::OnHttpDo(PlgHttpRec& rec) {
  if (rec.QryAsInt("action", 0) != 1) {
    SuperValue help = SuperValue::NewObject();
    help.SetKeyString("action-1", "请求断线");
    plugins::WriteRecordPage(rec, help);
    return {};
  }
  const auto clt = Client();
  if (clt == nullptr) return {Variant(), plgbase::kCodeConfigFailed, Error::New("WS连接尚未进行创建")};
  clt->BreakConnect(utils::Sprintf("[%s]HttpDo请求断线!", utils::NowString()));
  rec.ResponseJSONValues("code", 0, "msg", "请求断线成功!");
  return {};
}

}  // namespace plgnet
