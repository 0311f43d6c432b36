#include "plugins/core/core_subscriber_plugin.h"

#include <utility>

#include "foundation/core/locked_field.h"
#include "foundation/variant/sprintf.h"
#include "host/facts/app_identity.h"
#include "http/http_reply.h"
#include "platform/http/url.h"
#include "plugins/common/record_page.h"
#include "runtime/timers/monitor_center.h"

namespace plugins {

using utils::Variant;
using wrapper::SuperValue;

SubscriberHubPlugin::~SubscriberHubPlugin() {
  // The records would otherwise be recomputed for a hub that no longer exists.
  if (registered_ && ex != nullptr) {
    utils::DefaultMonitorCenter().RemoveMonitorRec(Variant(ex->Monitor_Exec));
    utils::DefaultMonitorCenter().RemoveMonitorRec(Variant(ex->Monitor_Push));
  }
}

void SubscriberHubPlugin::SetPlugID(const std::string& id) { utils::WriteLocked(mu_, plugId, id); }

std::string SubscriberHubPlugin::GetPlugID() const { return utils::ReadLocked(mu_, plugId); }

utils::SubscribeCenterRef SubscriberHubPlugin::GetSubscriber() { return Hub(); }

utils::SubscribeCenterRef SubscriberHubPlugin::Hub() const { return utils::ReadLocked(mu_, ex); }

void SubscriberHubPlugin::SetHub(utils::SubscribeCenterRef hub) {
  utils::WriteLocked(mu_, ex, std::move(hub));
}

utils::Result<Variant> SubscriberHubPlugin::OnObjectNotify(const Variant&, int code, const Variant& data) {
  // Release (code 1) changes nothing: the hub goes on serving the channels that hold it.
  return HandleNotify(
      code, data, [this](const SuperValue& conf) { return ReloadConf(conf); }, nullptr);
}

bool SubscriberHubPlugin::RegisterMonitorsOnce(const SuperValue& conf) {
  utils::SubscribeCenterRef hub;
  {
    std::lock_guard lock(mu_);
    if (!conf || registered_ || ex == nullptr) return false;
    registered_ = true;
    hub = ex;
  }
  utils::DefaultMonitorCenter().AddMonitor(hub->Monitor_Exec);
  utils::DefaultMonitorCenter().AddMonitor(hub->Monitor_Push);
  return true;
}

std::string SubscriberHubPlugin::PushText() const {
  const auto hub = Hub();
  return hub == nullptr ? "" : hub->Monitor_Push->SpeedIO();
}

std::string SubscriberHubPlugin::PopText() const {
  const auto hub = Hub();
  return hub == nullptr ? "" : hub->Monitor_Exec->SpeedIO();
}

}  // namespace plugins

namespace plgcore {

using utils::Variant;
using wrapper::SuperValue;

namespace {
constexpr std::string_view kChannelQueueSizeKey = "channel-queue-size";
}  // namespace

std::vector<utils::KeySetting> PlgCoreSubscriber::Keys() {
  return {{std::string(kChannelQueueSizeKey), utils::SettingKind::kInteger}};
}

utils::Error PlgCoreSubscriber::ReloadConf(const SuperValue& conf) {
  if (Hub() == nullptr) {
    auto hub = utils::NewSubscribeCenterShared();
    hub->ConfigASyncTaskDefaultMaxQueue(kDefaultQueue);
    SetHub(std::move(hub));
  }
  RegisterMonitorsOnce(conf);
  if (const int32_t size = conf.AsInt(kChannelQueueSizeKey, 0); size > 0) {
    Hub()->ConfigASyncTaskDefaultMaxQueue(size);
  }
  return {};
}

plgnet::HttpFaceResult PlgCoreSubscriber::OnHttpStatus(plgnet::PlgHttpRec& rec) {
  const auto hub = Hub();
  const int32_t type = rec.QryAsInt("type", 0);
  if (hub != nullptr && type == 1) {
    const std::string id = rec.QryAsString("id");
    rec.ResponseText(utils::Sprintf("%s status\r\n%s", id, hub->ChannelStatusString(id)));
  } else if (hub != nullptr && type == 3) {
    rec.ResponseText(hub->StatusString());
  } else if (hub != nullptr && type == 4) {
    rec.ResponseText(hub->ChannelDetails(20));
  } else if (type == 99) {
    SuperValue record = SuperValue::NewObject();
    record.SetKeyString("plugid", GetPlugID());
    record.SetKeyString("uuid", PrjConf::AppUUID());
    record.SetKeyInt("channel", hub == nullptr ? 0 : hub->ChannelCount());
    record.SetKeyInt("maxqueue-size", hub == nullptr ? 0 : hub->GetASyncTaskDefaultMaxQueue());
    record.SetKeyString("push", PushText());
    record.SetKeyString("pop", PopText());
    plugins::WriteRecordPage(rec, record);
  } else {
    // The channel's topic is the operator's to give: a form in place of a link to one topic.
    const std::string links =
        PrjHttpUtils::StatusPageLinks(GetPlugID(), {{"type=99", "status"}, {"type=3", "ex-task-status"},
                                                    {"type=4", "ex-channel-details"}}) +
        utils::Sprintf("<div><form action=\"/plug/%s/status\"><input type=\"hidden\" name=\"type\" value=\"1\">"
                       "<input name=\"id\" placeholder=\"topic\"><button>ex-channel-status</button></form></div>",
                       platform::http::PathEscape(GetPlugID()));
    PrjHttpUtils::ResponseBodyHtml(rec.RespW, links);
  }
  return {};
}

}  // namespace plgcore

namespace core {

using utils::Variant;
using wrapper::SuperValue;

ProjSubscriber::ProjSubscriber() {
  auto hub = utils::NewSubscribeCenterShared();
  hub->ConfigASyncTaskDefaultMaxQueue(kOlderQueue);
  SetHub(std::move(hub));
}

utils::Error ProjSubscriber::ReloadConf(const SuperValue& conf) {
  RegisterMonitorsOnce(conf);
  return {};
}

plgnet::HttpFaceResult ProjSubscriber::OnHttpStatus(plgnet::PlgHttpRec& rec) {
  const auto hub = Hub();
  if (rec.QryAsInt("type", 0) == 1) {
    rec.ResponseText(hub->ChannelStatusString(rec.QryAsString("id")));
    return {};
  }
  SuperValue record = SuperValue::NewObject();
  record.SetKeyString("plugid", GetPlugID());
  record.SetKeyString("uuid", PrjConf::AppUUID());
  record.SetKeyString("push", PushText());
  record.SetKeyString("pop", PopText());
  record.SetKeyString("status", hub->StatusString());
  plugins::WriteRecordPage(rec, record);
  return {};
}

}  // namespace core
