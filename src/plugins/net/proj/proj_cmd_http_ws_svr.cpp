#include "plugins/net/proj/proj_cmd_http_ws_svr.h"

#include <utility>

#include "foundation/core/locked_field.h"
#include "http/route_mux.h"
#include "plugins/common/record_page.h"

namespace net {
namespace {

constexpr int64_t kMaxOnlineCap = 65535;

}  // namespace

using utils::Error;
using utils::Variant;
using wrapper::SuperValue;

ProjCmdHttpWSSvr::~ProjCmdHttpWSSvr() {
  // A plug-in dropped without a release still takes its route away.
  if (wsservice != nullptr) wsservice->Close();
}

void ProjCmdHttpWSSvr::SetPlugID(const std::string& id) { utils::WriteLocked(mu_, plugId, id); }

std::shared_ptr<zuknet::WsHttpService> ProjCmdHttpWSSvr::Service() const {
  return utils::ReadLocked(mu_, wsservice);
}

std::string ProjCmdHttpWSSvr::WsUrl() const { return utils::ReadLocked(mu_, wsurl); }

std::vector<utils::KeySetting> ProjCmdHttpWSSvr::Keys() {
  return {{std::string(kMaxOnlineKey), utils::SettingKind::kInteger}, {std::string(kWsUrlKey), utils::SettingKind::kText}};
}

Error ProjCmdHttpWSSvr::ReloadConf(const SuperValue& conf) {
  if (released_) return {};  // a released server takes no route again
  std::lock_guard lock(mu_);
  if (wsservice == nullptr) {
    gohttp::CheckDefaultHttpHandleMap();
    // The service calls these only from ConfigServiceUrl and Close, under mu_ or after release.
    wsservice = zuknet::NewWsHttpServiceHandleEx(
        [slot = route_](const std::string& path, platform::http::Handler handler) {
          slot->last = gohttp::HttpHandle(path, std::move(handler), slot->owner);
        },
        [slot = route_](const std::string& path) { gohttp::UnHandle(path, slot->owner); });
    monitors_.Register();
    wsservice->ConfigMonitor(monitors_.send, monitors_.recv);
  }
  if (conf.Exists(kMaxOnlineKey)) {
    // A cap outside 1..65535 would mean no cap or a service that refuses everyone: kept out.
    const int64_t cap = conf.AsInt64(kMaxOnlineKey);
    if (cap >= 1 && cap <= kMaxOnlineCap) wsservice->SetMaxOnline(static_cast<size_t>(cap));
  }
  if (const std::string path = conf.AsString(kWsUrlKey); !path.empty() && path != wsurl) {
    // A refused path leaves the endpoint where it is.
    if (Error err = gohttp::CheckDefaultHttpHandleMap()->CheckRoute(path, route_->owner)) return err;
    route_->last = {};
    wsservice->ConfigServiceUrl(path);
    wsurl = path;
    if (route_->last) {  // taken meanwhile: no endpoint, and the next configuration tries again
      wsservice->ConfigServiceUrl("");
      wsurl.clear();
      return route_->last;
    }
  }
  return {};
}

utils::Result<Variant> ProjCmdHttpWSSvr::OnObjectNotify(const Variant&, int code, const Variant& data) {
  return plugins::HandleNotify(
      code, data, [this](const SuperValue& conf) { return ReloadConf(conf); },
      [this] {
        released_ = true;
        if (const auto svc = Service()) svc->Close();
        monitors_.Unregister();
      });
}

plgnet::HttpFaceResult ProjCmdHttpWSSvr::OnHttpStatus(plgnet::PlgHttpRec& rec) {
  const auto svc = Service();
  SuperValue record = SuperValue::NewObject();
  record.SetKeyString("send-info", monitors_.send->Info());
  record.SetKeyString("recv-info", monitors_.recv->Info());
  record.SetKeyInt("online", svc == nullptr ? 0 : svc->Online());
  record.SetKeyString("ws-url", WsUrl());
  record.SetKeyString("ws-ex-status", svc == nullptr ? "" : svc->ExStatus());
  plugins::WriteRecordPage(rec, record);
  return {};
}

}  // namespace net
