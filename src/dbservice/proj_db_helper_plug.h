// db::ProjDBHelperPlug ("db.helper"): the older twin of the database resource plug-in. It
// publishes the same resources under its base path B ("<B><name>/<operation>", where the plug-in
// adds its "db-res-prefix" to the name) but hands requests to the older engine and answers the
// engine's questions through the request record's action callback: the resource (4097), the
// mapper's value converter (4098: "$rand_8_key$", "$newid$" and "$now$" become new keys and the
// current time), the after-write event (4099) and request variables (4100, from the factory
// variables). Its index face serves the same operations under the control service.
//
// Threads: as the current plug-in; settings are read and written under one lock, and the action
// callback lives in one request's record for the duration of one dispatch.
#pragma once

#include <string_view>
#include <vector>
#include <functional>
#include <mutex>
#include <string>

#include "db/dao_helper.h"
#include "dbservice/res/res_reload.h"
#include "foundation/registry/creator_declaration.h"
#include "foundation/registry/object_caps.h"
#include "host/bases/proj_base_plugin.h"
#include "http/http_faces.h"
#include "http/route_mux.h"
#include "wrapper/super_value.h"

namespace db {

class ProjDBHelperPlug : public plgbasev0::ProjBasePlugin,
                         public wrapper::IReloadConf,
                         public utils::IObjectNotify,
                         public plgnet::IHttpStatus,
                         public plgnet::IHttpDo,
                         public plgnet::IHttpIndex {
 public:
  struct Settings {
    PrjHttpServ::ResFileSettings res;
    std::string api_prefix;
    std::string default_datasourceid;
  };
  struct Dispatched {
    bool handled = false;
    int code = 0;
    utils::Error err;
  };

  static constexpr std::string_view kDefaultSourceKey = "default-datasourceid";
  static constexpr std::string_view kApiPrefixKey = "api-prefix";
  static std::vector<utils::KeySetting> Keys();  // the keys ReloadConf reads (declared where it registers)
  utils::Error ReloadConf(const wrapper::SuperValue& conf) override;
  utils::Result<utils::Variant> OnObjectNotify(const utils::Variant& sender, int code,
                                               const utils::Variant& data) override;
  plgnet::HttpFaceResult OnHttpStatus(plgnet::PlgHttpRec& rec) override;
  plgnet::HttpFaceResult OnHttpDo(plgnet::PlgHttpRec& rec) override;
  plgnet::HttpFaceResult OnHttpIndex(plgnet::PlgHttpRec& rec) override;

  Settings GetSettings() const;
  // One operation ("/list", "/update" ...) through the older engine; resid, when given, is the
  // registered id of the resource (else the plug-in's prefix and the request's id are used).
  Dispatched OnHttpDBComm(const std::string& operation, const std::string& resid, plgnet::PlgHttpRec& rec);
  std::unique_ptr<PrjDBUtils::DAOHelper> NewDAOHelper(const std::string& datasourceid) const;
  // Registers base + path for this plug-in (strict class); each request's record has its body
  // decoded before handler runs. The route map's error when it is refused.
  utils::Error RegisterPrefixHttpFunc(const std::string& base, const std::string& path,
                              std::function<void(plgnet::PlgHttpRec&)> handler);
  utils::Result<int> ReloadDBRes();

  std::function<void(const std::string& path)> RegisterWebApiFunc;
  std::function<void(const std::string& path)> UnRegisterWebApiFunc;
  std::function<void(const wrapper::SuperValue& conf)> OnBeforeReloadConfFunc;
  std::function<void(const wrapper::SuperValue& conf)> OnReloadConfFunc;
  std::function<void()> OnFirstRunFunc;
  std::function<std::pair<bool, utils::Variant>(PrjDBUtils::DAOHelper& dao, plgnet::PlgHttpRec& rec,
                                                int kind)>
      OnAfterUpdateEvent;
  std::function<bool(plgnet::PlgHttpRec& rec)> OnBeforeDBCommRequestEvent;

 private:
  utils::Error SetApiPrefix(const std::string& path);
  void OnRouteRequest(platform::http::ResponseWriter& w, platform::http::Request& r);
  void OnReloadRoute(platform::http::ResponseWriter& w, platform::http::Request& r);
  std::pair<bool, utils::Variant> OnAction(int code, std::span<const utils::Variant> args,
                                           plgnet::PlgHttpRec& rec, const std::string& resid);
  void ReleaseAll();

  mutable std::mutex mu_;  // guards settings_ and firstRunFlag
  Settings settings_;
  uint8_t firstRunFlag = 0;
  const gohttp::RouteOwner route_owner_ = gohttp::RouteOwner::New();  // of every route registered
};

utils::Result<utils::ObjectRef> CreateProjDBHelperPlugFunc(const utils::VariantList& args);

}  // namespace db
