#include "plugins/core/core_subscriber_plugin.h"

#include <utility>

#include "foundation/sprintf.h"
#include "host/app_identity.h"
#include "plugins/common/record_page.h"
#include "runtime/monitor_center.h"
#include "http/http_reply.h"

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

void SubscriberHubPlugin::SetPlugID(const std::string& id) {
  std::lock_guard lock(mu_);
  plugId = id;
}

std::string SubscriberHubPlugin::GetPlugID() const {
  std::lock_guard lock(mu_);
  return plugId;
}

utils::SubscribeCenterRef SubscriberHubPlugin::GetSubscriber() { return Hub(); }

utils::SubscribeCenterRef SubscriberHubPlugin::Hub() const {
  std::lock_guard lock(mu_);
  return ex;
}

void SubscriberHubPlugin::SetHub(utils::SubscribeCenterRef hub) {
  std::lock_guard lock(mu_);
  ex = std::move(hub);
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

utils::Error PlgCoreSubscriber::ReloadConf(const SuperValue& conf) {
  if (Hub() == nullptr) {
    auto hub = utils::NewSubscribeCenterASync();
    hub->ConfigASyncTaskDefaultMaxQueue(kDefaultQueue);
    SetHub(std::move(hub));
  }
  RegisterMonitorsOnce(conf);
  if (const int32_t size = conf.AsInt("channel-queue-size", 0); size > 0) {
    Hub()->ConfigASyncTaskDefaultMaxQueue(size);
  }
  return {};
}

plgnet::HttpFaceResult PlgCoreSubscriber::OnHttpStatus(plgnet::PlgHttpRec& rec) {
  const auto hub = Hub();
  const int32_t type = rec.QryAsInt("type", 0);
  if (hub != nullptr && type == 1) {
    const std::string id = rec.QryAsString("id");
    const std::string text = hub->ChannelStatusString(id);
    rec.ResponseText(text + utils::Sprintf("%s status\r\n%s", id, text));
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
    std::string links;
    for (const auto& [href, name] : {std::pair{"status?type=99", "status"},
                                     {"status?type=3", "ex-task-status"},
                                     {"status?type=4", "ex-channel-details"},
                                     {"status?type=1&id=xxx", "ex-channel-status"}}) {
      links += utils::Sprintf("<div><a href=\"%s\">%s</a></div>", href, name);
    }
    PrjHttpUtils::ResponseBodyHtml(rec.RespW, links);
  }
  return {};
}

}  // namespace plgcore

namespace core {

using utils::Variant;
using wrapper::SuperValue;

ProjSubscriber::ProjSubscriber() { SetHub(utils::NewSubscribeCenterASync()); }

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
