// plgnet::NetHttpPlgCtrl, plug-in type "net.http.plgctrl": the plug-in control service, the one
// HTTP listener of the host. Its server runs on the configured address with the platform's
// default router, on which the default route map sits, so every route that any plug-in
// registers is served here, beside the service's own routes (plg_ctrl_routes.h).
//
// Configuration: "caption" (non-empty text) names the service in log lines; "addr" (non-empty
// text, "host:port" or ":port") is where it listens; a changed address restarts the server
// there. Without an address the flag "cmd-addr" of the command line is taken (and stored as the
// factory variable "startup.cmd-addr"); without either, "[%s]缺少addr配置, 无法启动服务" is logged
// and the service waits. Configuration always succeeds. There is no login: the service binds
// only where it is told to.
//
// OnCreate makes the default route map when needed, registers the eight routes (a route that
// another service holds stays with it) and starts the restart loop (service_loop.h). Close
// removes those of the six routes "/plug/", "/sys/cmd", "/sys/reload", "/plug/status",
// "/plug/do" and "/plug/changed" that this service registered (a second service's Close leaves
// the first one's routes alone; the worker and cron status routes stay), stops the server and
// ends the loop; its port is free when Close returns, except when Close runs inside one of this
// service's own requests: that request is answered first (stop_after_reply.h), and the server
// ends right after.
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/registry/creator_declaration.h"
#include "foundation/registry/object_caps.h"
#include "host/bases/plg_base.h"
#include "http/route_mux.h"
#include "platform/os/thread.h"
#include "plugins/core/service_loop.h"
#include "wrapper/super_value.h"

namespace plgnet {

inline constexpr char kPlgCtrlType[] = "net.http.plgctrl";

class NetHttpPlgCtrl final : public plgbase::PlgBase, public utils::IOnCreate, public wrapper::IReloadConf {
 public:
  ~NetHttpPlgCtrl() override;

  void OnCreate() override;
  static constexpr std::string_view kCaptionKey = "caption";
  static constexpr std::string_view kAddrKey = "addr";
  static std::vector<utils::KeySetting> Keys();  // the keys ReloadConf reads (declared where it registers)
  utils::Error ReloadConf(const wrapper::SuperValue& conf) override;
  utils::Error Close() override;

 private:
  void EndLoop();

  const std::shared_ptr<ServiceLoop> loop_ = std::make_shared<ServiceLoop>();
  std::mutex routes_mu_;
  std::vector<std::string> routes_;  // guarded by routes_mu_: the routes Close removes
  const gohttp::RouteOwner route_owner_ = gohttp::RouteOwner::ForControlRoutes();
  platform::os::Thread thread_;
};

utils::Result<utils::ObjectRef> CreateNetHttpPlgCtrlFunc(const utils::VariantList& args);

}  // namespace plgnet
