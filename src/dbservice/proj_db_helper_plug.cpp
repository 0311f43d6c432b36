// Configuration, routes and release of the older database plug-in.
#include "dbservice/proj_db_helper_plug.h"

#include "dbservice/db_res_registry.h"
#include "dbservice/db_routes.h"
#include "dbservice/res/res_request_rules.h"
#include "foundation/core/locked_field.h"
#include "foundation/threads/panic.h"
#include "foundation/variant/sprintf.h"
#include "http/plugin_request.h"
#include "http/route_mux.h"
#include "plugins/common/plugin_support.h"

namespace db {

utils::Result<utils::ObjectRef> CreateProjDBHelperPlugFunc(const utils::VariantList& args) {
  return plugins::MakePlugin<ProjDBHelperPlug>(args);
}

ProjDBHelperPlug::Settings ProjDBHelperPlug::GetSettings() const { return utils::ReadLocked(mu_, settings_); }

utils::Result<utils::Variant> ProjDBHelperPlug::OnObjectNotify(const utils::Variant&, int code,
                                                               const utils::Variant& data) {
  return plugins::HandleNotify(
      code, data, [this](const wrapper::SuperValue& conf) { return ReloadConf(conf); },
      [this] { ReleaseAll(); });
}

std::vector<utils::KeySetting> ProjDBHelperPlug::Keys() {
  return utils::KeysOf({{{std::string(kDefaultSourceKey), utils::SettingKind::kText}, {std::string(kApiPrefixKey), utils::SettingKind::kText}}, PrjHttpServ::DataSourceKeys(), PrjHttpServ::ResourceKeys()});
}

utils::Error ProjDBHelperPlug::ReloadConf(const wrapper::SuperValue& conf) {
  const std::string id = PlugID();
  bool first = false;
  {
    std::lock_guard lock(mu_);
    if (firstRunFlag == 0 && OnFirstRunFunc) {
      firstRunFlag = 1;
      first = true;
    }
  }
  if (first) OnFirstRunFunc();
  if (OnBeforeReloadConfFunc) OnBeforeReloadConfFunc(conf);
  PrjHttpServ::LoadDataSourceKey(conf);
  {
    std::lock_guard lock(mu_);
    conf.CheckExistsStrFunc(kDefaultSourceKey,
                            [&](std::string_view v) { settings_.default_datasourceid = v; });
  }
  utils::Error route_err;
  conf.CheckExistsStrFunc(kApiPrefixKey, [&](std::string_view v) { route_err = SetApiPrefix(std::string(v)); });
  PrjHttpServ::ApplyResourceConf(conf, id, mu_, settings_.res, [this] { ReloadDBRes(); });
  if (OnReloadConfFunc) OnReloadConfFunc(conf);
  return route_err;
}

utils::Error ProjDBHelperPlug::SetApiPrefix(const std::string& path) {
  std::string old;
  {
    std::lock_guard lock(mu_);
    if (path == settings_.api_prefix) return {};
    old = settings_.api_prefix;
    settings_.api_prefix = path;
  }
  utils::Error err = PrjHttpServ::MoveDBRoutes(
      old, path, std::static_pointer_cast<ProjDBHelperPlug>(shared_from_this()), &ProjDBHelperPlug::OnRouteRequest,
      &ProjDBHelperPlug::OnReloadRoute, route_owner_, UnRegisterWebApiFunc, RegisterWebApiFunc);
  if (err) {
    std::lock_guard lock(mu_);  // the old routes stay, and with them the old prefix
    settings_.api_prefix = old;
  }
  return err;
}

utils::Result<int> ProjDBHelperPlug::ReloadDBRes() {
  return PrjHttpServ::ReloadResFileOrDownload(GetSettings().res, PlugID(), false);
}

std::unique_ptr<PrjDBUtils::DAOHelper> ProjDBHelperPlug::NewDAOHelper(const std::string& datasourceid) const {
  auto dao = std::make_unique<PrjDBUtils::DAOHelper>();
  dao->datasourceid = datasourceid.empty() ? GetSettings().default_datasourceid : datasourceid;
  return dao;
}

utils::Error ProjDBHelperPlug::RegisterPrefixHttpFunc(const std::string& base, const std::string& path,
                                                      std::function<void(plgnet::PlgHttpRec&)> handler) {
  gohttp::CheckDefaultHttpHandleMap();
  return gohttp::HttpHandle(
      base + path,
      [handler = std::move(handler)](platform::http::ResponseWriter& w, platform::http::Request& r) {
        auto rec = plgnet::NewPlgHttpRec(&w, &r);
        if (PrjHttpServ::DecodeBodyOrRefuse(*rec)) handler(*rec);
      },
      route_owner_);
}

void ProjDBHelperPlug::OnRouteRequest(platform::http::ResponseWriter& w, platform::http::Request& r) {
  const Settings s = GetSettings();
  utils::RunWithPanicHandlerWithDebugString(
      [&] {
        auto rec = plgnet::NewPlgHttpRec(&w, &r);
        const PrjHttpServ::DBRouteSettings route{s.api_prefix, s.res.allow_cross, s.default_datasourceid,
                                                 1002, "非法的访问,缺少资源ID"};
        std::string operation;
        if (!PrjHttpServ::BeginDBRouteRequest(*rec, route, operation)) return;
        if (OnBeforeDBCommRequestEvent && !OnBeforeDBCommRequestEvent(*rec)) return;
        Dispatched d = OnHttpDBComm(operation, "", *rec);
        // A mistyped operation ("/insert", "/upadte") must not read as done.
        if (!d.handled) d = {true, 20000, utils::Error::New(utils::Sprintf("不支持的操作[%s]", operation))};
        if (PrjHttpServ::SetErrorEnvelope(*rec, d.code, d.err)) rec->ResponseAsJSON();
      },
      utils::Sprintf("%s-%s-dbcomm-handler", PlugID(), s.api_prefix));
}

void ProjDBHelperPlug::OnReloadRoute(platform::http::ResponseWriter& w, platform::http::Request& r) {
  const Settings s = GetSettings();
  auto rec = plgnet::NewPlgHttpRec(&w, &r);
  if (!PrjHttpServ::AdmitDBStateChange(*rec, s.res.allow_cross)) return;
  rec->Resp = PrjHttpServ::DownloadAndRegister(s.res, PlugID());
  rec->ResponseAsJSON();
}

void ProjDBHelperPlug::ReleaseAll() {
  (void)PrjHttpServ::MoveDBRoutes<ProjDBHelperPlug>(GetSettings().api_prefix, "", nullptr, nullptr, nullptr,
                                                    route_owner_, UnRegisterWebApiFunc, nullptr);
  PrjHttpServ::DBResClean(PlugID());
  SetReleaseFlag(kReleased);
}

}  // namespace db
