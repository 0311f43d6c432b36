// net::ProjCmdHttpWSSvr ("http.cmd.wssvr", also "http.def.wssvr"): the host's WebSocket topic
// server on one path of the default route map, so the endpoint is served by the HTTP server
// that serves that map (the plug-in control service). It relays among its WebSocket clients
// only: no plug-in publishes into its hub or subscribes at it.
//
// Configuration: "wsurl" (a non-empty path other than the current one moves the endpoint
// there; a path that is taken or lies under the control routes' prefixes fails the
// configuration with the route map's error and the endpoint stays where it is); "max-online" (an integer 1..65535, 256 when never set: the most WebSocket connections
// open at once; a handshake over it is answered 503; other values are ignored). The first configuration makes the route map when needed, the service and its
// counters. Release (code 1): the route goes at once; open connections stay until their peers
// leave. Only the route this plug-in registered is ever removed. The route is state-changing on
// the route map: a handshake that a browser marks as sent from another origin is answered 403.
// Threads: every member may be used from any thread.
#pragma once

#include <string_view>
#include <vector>
#include <atomic>
#include <memory>
#include <mutex>
#include <string>

#include "foundation/core/error.h"
#include "foundation/core/object.h"
#include "foundation/registry/creator_declaration.h"
#include "foundation/registry/object_caps.h"
#include "foundation/variant/variant.h"
#include "host/plugs/plug_caps.h"
#include "http/http_faces.h"
#include "http/route_mux.h"
#include "plugins/common/plugin_support.h"
#include "plugins/net/ws_monitors.h"
#include "wrapper/super_value.h"
#include "ws/ws_http_service.h"

namespace net {

class ProjCmdHttpWSSvr : public utils::Object,
                         public plgbase::IPlugin_SetID,
                         public wrapper::IReloadConf,
                         public utils::IObjectNotify,
                         public plgnet::IHttpStatus {
 public:
  ~ProjCmdHttpWSSvr() override;

  void SetPlugID(const std::string& id) override;
  static constexpr std::string_view kMaxOnlineKey = "max-online";
  static constexpr std::string_view kWsUrlKey = "wsurl";
  static std::vector<utils::KeySetting> Keys();  // the keys ReloadConf reads (declared where it registers)
  utils::Error ReloadConf(const wrapper::SuperValue& conf) override;
  utils::Result<utils::Variant> OnObjectNotify(const utils::Variant& sender, int code,
                                               const utils::Variant& data) override;
  plgnet::HttpFaceResult OnHttpStatus(plgnet::PlgHttpRec& rec) override;

  // The service (null before the first configuration) and the path served now.
  std::shared_ptr<zuknet::WsHttpService> Service() const;
  std::string WsUrl() const;

 private:
  std::atomic<bool> released_{false};
  plugins::WsMonitors monitors_;
  mutable std::mutex mu_;  // guards the fields below
  std::shared_ptr<zuknet::WsHttpService> wsservice;
  std::string plugId;
  std::string wsurl;
  // The owner of the endpoint's route and the outcome of the service's last registration.
  struct RouteSlot {
    const gohttp::RouteOwner owner = gohttp::RouteOwner::New();
    utils::Error last;
  };
  const std::shared_ptr<RouteSlot> route_ = std::make_shared<RouteSlot>();
};

inline utils::Result<utils::ObjectRef> CreateProjCmdHttpWSSvrFunc(const utils::VariantList& args) {
  return plugins::MakePlugin<ProjCmdHttpWSSvr>(args);
}

}  // namespace net
