// plgdb::PlgDBBase ("db.base"): publishes the SQL resources of the registry as an HTTP
// create/read/update/delete service.
//
// Configuration loads data sources, the handle limit, a resource file (downloaded from a URL
// one second later when it is missing or empty), inline resources and the base path B of its
// routes: B (a prefix route) serves "<B><resource id>/<operation>" (list, update, exupdate,
// batchupdate, add, del, exec) and "<B>sys/res/reload" downloads and registers the file again.
// Each request makes its own parameter record and record mapper and runs one engine operation
// (DBResQryList ... DBResExec), which returns a code and an error that the handler turns into
// the reply envelope. Release removes the routes and every resource this plug-in registered.
//
// Threads: requests arrive on server threads while configuration and release run on the
// registry caller's thread; the settings are read and written under one lock, so a request
// sees each setting before or after a change. The hooks are for code that builds on this type;
// set them before the plug-in is configured.
#pragma once

#include <string_view>
#include <vector>
#include <functional>
#include <mutex>
#include <string>

#include "dbservice/plg_db/plg_db_params.h"
#include "dbservice/res/res_reload.h"
#include "foundation/containers/sync_map_group.h"
#include "foundation/registry/creator_declaration.h"
#include "foundation/registry/object_caps.h"
#include "host/bases/plg_base.h"
#include "http/http_faces.h"
#include "http/route_mux.h"
#include "platform/http/handler.h"
#include "wrapper/super_value.h"

namespace plgdb {

class PlgDBBase : public plgbase::PlgBase,
                  public wrapper::IReloadConf,
                  public utils::IObjectNotify,
                  public plgnet::IHttpStatus,
                  public plgnet::IHttpDo {
 public:
  // The settings that configuration writes and requests read, taken whole.
  struct Settings {
    PrjHttpServ::ResFileSettings res;  // resource file, URL, prefix and the cross-origin switch
    std::string api_dbhandler;
    std::string Default_datasourceid;
  };
  // An engine operation's outcome: 0 and no error, or the reply's "errcode" and message.
  struct CodeErr {
    int code = 0;
    utils::Error err;
  };

  ~PlgDBBase() override;

  static constexpr std::string_view kDefaultSourceKey = "default-datasourceid";
  static constexpr std::string_view kBlockMaxKey = "dbblock-max";
  static constexpr std::string_view kApiDbHandlerKey = "api-dbhandler";
  static constexpr std::string_view kApiPrefixKey = "api-prefix";
  static std::vector<utils::KeySetting> Keys();  // the keys ReloadConf reads (declared where it registers)
  utils::Error ReloadConf(const wrapper::SuperValue& conf) override;
  utils::Result<utils::Variant> OnObjectNotify(const utils::Variant& sender, int code,
                                               const utils::Variant& data) override;
  plgnet::HttpFaceResult OnHttpStatus(plgnet::PlgHttpRec& rec) override;
  plgnet::HttpFaceResult OnHttpDo(plgnet::PlgHttpRec& rec) override;

  Settings GetSettings() const;

  // ---- engines (plg_db_qry.cpp, plg_db_update.cpp, plg_db_exec.cpp) ----
  CodeErr DBResQryList(PlgDBQryParam& p);
  CodeErr DBResUpdateOne(PlgDBUpdateParam& p);
  CodeErr DBResExUpdateOne(PlgDBUpdateParam& p);
  CodeErr DBResInsertOne(PlgDBUpdateParam& p);
  CodeErr DBResDelOne(PlgDBUpdateParam& p);
  CodeErr DBResBatchUpdate(PlgDBUpdateParam& p);
  CodeErr DBResExec(PlgDBExecParam& p);
  void PostASyncExec() {}

  // ---- for code that builds on the type ----
  // A mapper on the data source (the default one when empty), optionally on another database
  // of it (used only when the name is a plain database name).
  std::unique_ptr<PrjDBUtils::DAOHelper> NewDAOHelper(const std::string& datasourceid) const;
  std::unique_ptr<PrjDBUtils::DAOHelper> NewDAOHelperEx(const std::string& datasourceid,
                                                        const std::string& dbname) const;
  // One extra route per key: a new path replaces (unregisters) the key's old one.
  // Registers route under key for this plug-in (strict class), replacing the key's earlier route;
  // the route map's error when it is refused.
  utils::Error CheckRegisterApi(const std::string& key, const std::string& route, platform::http::Handler handler);
  void UnRegisterAPI(const std::string& key);
  // Registers the resource file; when that gives nothing, downloads it once, one second later.
  utils::Result<int> ReloadDBRes();

  std::function<void(const std::string& path)> OnRegisterDBHandlerApiFunc;
  std::function<void(const std::string& path)> OnUnRegisterDBHandlerApiFunc;
  std::function<void(const wrapper::SuperValue& conf)> OnReloadConfFunc;
  std::function<void()> OnReleaseFunc;
  std::function<void(PlgDBUpdateParam& p, const wrapper::SuperValue& rec, int kind)> OnAfterUpdateFunc;
  std::function<void(PlgDBUpdateParam& p)> OnBeforeUpdateRequestFunc;
  std::function<void(PlgDBQryParam& p)> OnBeforeQryRequestFunc;
  std::function<void(PlgDBRequest& req)> OnBeforeRequestFunc;

 private:
  // ---- configuration (plg_db_conf.cpp) ----
  utils::Error SetApiPath(const std::string& path);
  void ReleaseAll();
  // ---- requests (plg_db_routes.cpp) ----
  void OnHttpDBHandler(platform::http::ResponseWriter& w, platform::http::Request& r);
  void OnHttpResReloadHandler(platform::http::ResponseWriter& w, platform::http::Request& r);
  CodeErr RunOperation(const std::string& operation, PlgDBRequest& req);
  // The common preparation of the engines: resource, data source, mapper; code 0 to go on.
  CodeErr PrepareParam(PlgDBParamBase& p);
  // The five writes after checkReadDBRes.
  CodeErr checkReadDBRes(PlgDBUpdateParam& p);
  // Runs write in the request's transaction (when "trans"), which any failure rolls back. A
  // write that sets refusal (a request value missing, found while writing) fails with it.
  CodeErr RunWrite(PlgDBUpdateParam& p, const char* log_category,
                   const std::function<PrjDBUtils::SqlOutcome(PrjDBUtils::DAOHelper& dao, CodeErr& refusal)>& write);

  mutable std::mutex mu_;  // guards settings_
  Settings settings_;
  utils::GSyncMapGroup api_uri_map;  // key -> route path
  const gohttp::RouteOwner route_owner_ = gohttp::RouteOwner::New();  // of every route registered
};

utils::Result<utils::ObjectRef> CreatePlgDBBaseFunc(const utils::VariantList& args);

}  // namespace plgdb
