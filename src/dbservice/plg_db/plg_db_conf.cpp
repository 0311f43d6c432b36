// Configuration, routes and release of the database resource plug-in.
#include <chrono>

#include "db/db_conn.h"
#include "dbservice/db_res_registry.h"
#include "dbservice/db_routes.h"
#include "dbservice/plg_db/plg_db_base.h"
#include "foundation/config/config_int32.h"
#include "foundation/core/locked_field.h"
#include "foundation/log/logger.h"
#include "foundation/text/variant_convert.h"
#include "foundation/variant/sprintf.h"
#include "http/route_mux.h"
#include "plugins/common/plugin_support.h"

namespace plgdb {

PlgDBBase::~PlgDBBase() = default;

utils::Result<utils::ObjectRef> CreatePlgDBBaseFunc(const utils::VariantList& args) {
  return plugins::MakePlugin<PlgDBBase>(args);
}

PlgDBBase::Settings PlgDBBase::GetSettings() const { return utils::ReadLocked(mu_, settings_); }

utils::Result<utils::Variant> PlgDBBase::OnObjectNotify(const utils::Variant&, int code,
                                                        const utils::Variant& data) {
  return plugins::HandleNotify(
      code, data, [this](const wrapper::SuperValue& conf) { return ReloadConf(conf); },
      [this] { ReleaseAll(); });
}

std::vector<utils::KeySetting> PlgDBBase::Keys() {
  return utils::KeysOf({{{std::string(kDefaultSourceKey), utils::SettingKind::kText}, {std::string(kBlockMaxKey), utils::SettingKind::kInteger}, {std::string(kApiDbHandlerKey), utils::SettingKind::kText}, {std::string(kApiPrefixKey), utils::SettingKind::kText}}, PrjHttpServ::DataSourceKeys(), PrjHttpServ::ResourceKeys()});
}

utils::Error PlgDBBase::ReloadConf(const wrapper::SuperValue& conf) {
  const std::string id = GetPlugID();
  PrjHttpServ::LoadDataSourceKey(conf);
  {
    std::lock_guard lock(mu_);
    conf.CheckExistsStrFunc(kDefaultSourceKey,
                            [&](std::string_view v) { settings_.Default_datasourceid = v; });
  }
  conf.CheckExistsIntFunc(kBlockMaxKey, [&](int64_t n) {
    // No handle could ever open with a limit below one.
    if (n < 1) {
      utils::AppLog()->WarnTypef(id, "dbblock-max %d ignored: must be 1 or more", n);
      return;
    }
    dbutils::SetDBConnBlockMax(utils::ConfigInt32(n, kBlockMaxKey, id));
  });
  std::optional<std::string> api;
  conf.CheckExistsStrFunc(kApiDbHandlerKey, [&](std::string_view v) { api = std::string(v); });
  conf.CheckExistsStrFunc(kApiPrefixKey, [&](std::string_view v) { api = std::string(v); });
  utils::Error route_err = api ? SetApiPath(*api) : utils::Error();
  PrjHttpServ::ApplyResourceConf(conf, id, mu_, settings_.res, [this] { ReloadDBRes(); });
  if (OnReloadConfFunc) OnReloadConfFunc(conf);
  return route_err;
}

utils::Error PlgDBBase::SetApiPath(const std::string& path) {
  std::string old;
  {
    std::lock_guard lock(mu_);
    if (path == settings_.api_dbhandler) return {};
    old = settings_.api_dbhandler;
    settings_.api_dbhandler = path;
  }
  utils::Error err = PrjHttpServ::MoveDBRoutes(old, path, std::static_pointer_cast<PlgDBBase>(shared_from_this()),
                                               &PlgDBBase::OnHttpDBHandler, &PlgDBBase::OnHttpResReloadHandler,
                                               route_owner_, OnUnRegisterDBHandlerApiFunc, OnRegisterDBHandlerApiFunc);
  if (err) {
    std::lock_guard lock(mu_);  // the old routes stay, and with them the old base
    settings_.api_dbhandler = old;
  }
  return err;
}

utils::Result<int> PlgDBBase::ReloadDBRes() {
  return PrjHttpServ::ReloadResFileOrDownload(GetSettings().res, GetPlugID(), true);
}

utils::Error PlgDBBase::CheckRegisterApi(const std::string& key, const std::string& route,
                                         platform::http::Handler handler) {
  const bool found = api_uri_map.Contain(utils::Variant(key));
  const std::string old_route = api_uri_map.AsString(utils::Variant(key), "");
  if (found && old_route == route) return {};
  if (!old_route.empty()) gohttp::UnHandle(old_route, route_owner_);
  api_uri_map.Store(utils::Variant(key), utils::Variant(route));
  if (route.empty()) return {};
  gohttp::CheckDefaultHttpHandleMap();
  utils::Error err = gohttp::HttpHandle(route, std::move(handler), route_owner_);
  if (err) api_uri_map.Store(utils::Variant(key), utils::Variant(std::string()));
  return err;
}

void PlgDBBase::UnRegisterAPI(const std::string& key) {
  if (std::string route = api_uri_map.AsString(utils::Variant(key), ""); !route.empty())
    gohttp::UnHandle(route, route_owner_);
}

void PlgDBBase::ReleaseAll() {
  if (OnReleaseFunc) OnReleaseFunc();
  (void)PrjHttpServ::MoveDBRoutes<PlgDBBase>(GetSettings().api_dbhandler, "", nullptr, nullptr, nullptr, route_owner_,
                                             OnUnRegisterDBHandlerApiFunc, nullptr);
  api_uri_map.Range([this](const utils::Variant&, const utils::Variant& route) {
    if (std::string text = utils::GetStrValue(route, ""); !text.empty()) gohttp::UnHandle(text, route_owner_);
    return true;
  });
  PrjHttpServ::DBResClean(GetPlugID());
  Release();
}

}  // namespace plgdb
