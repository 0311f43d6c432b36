#include "plugins/core/net_http_plg_ctrl.h"

#include "foundation/config/flag_set.h"
#include "foundation/log/logger.h"
#include "foundation/threads/panic.h"
#include "host/placeholders/placeholders.h"
#include "plugins/core/plg_ctrl_routes.h"

namespace plgnet {

NetHttpPlgCtrl::~NetHttpPlgCtrl() { EndLoop(); }

void NetHttpPlgCtrl::OnCreate() {
  std::vector<std::string> routes = RegisterPlgCtrlRoutes(weak_from_this(), route_owner_);
  {
    std::lock_guard lock(routes_mu_);
    routes_ = std::move(routes);
  }
  const utils::Error error =
      thread_.Start("plgctrl", platform::os::kSmallStack,
                    [loop = loop_, id = GetPlugID()] { utils::RunWithPanicHandler([&] { loop->Run(id); }); });
  if (error) utils::AppLog()->WarnTypef(GetPlugID(), "service loop not started: %s", error.Text());
}

std::vector<utils::KeySetting> NetHttpPlgCtrl::Keys() {
  return {{std::string(kCaptionKey), utils::SettingKind::kText}, {std::string(kAddrKey), utils::SettingKind::kText}};
}

utils::Error NetHttpPlgCtrl::ReloadConf(const wrapper::SuperValue& conf) {
  conf.CheckStrFunc(kCaptionKey, [&](std::string_view text) { loop_->SetCaption(std::string(text)); });
  conf.CheckStrFunc(kAddrKey, [&](std::string_view text) { loop_->SetAddr(std::string(text)); });
  if (loop_->Addr().empty()) {
    std::shared_ptr<std::string> cmd_addr;
    utils::TryFlagParse([&](utils::FlagSet& set) { cmd_addr = set.String("cmd-addr", "", ""); });
    if (!cmd_addr->empty()) {
      plgbase::StoreFactoryVarText(plgbase::kVarCmdAddr, *cmd_addr);
      loop_->SetAddr(*cmd_addr);
    }
  }
  if (loop_->Addr().empty()) utils::AppLog()->WarnTypef(GetPlugID(), "[%s]缺少addr配置, 无法启动服务", loop_->Caption());
  return {};
}

utils::Error NetHttpPlgCtrl::Close() {
  std::vector<std::string> routes;
  {
    std::lock_guard lock(routes_mu_);
    routes.swap(routes_);
  }
  UnRegisterPlgCtrlRoutes(routes, route_owner_);
  Release();
  EndLoop();
  return {};
}

void NetHttpPlgCtrl::EndLoop() {
  const bool inside_own_request = loop_->Release();
  // Joining from inside one of the server's requests would wait for this very thread: the
  // loop then ends on its own once the request has returned.
  if (inside_own_request) {
    thread_.Detach();
  } else {
    thread_.Join();
  }
}

utils::Result<utils::ObjectRef> CreateNetHttpPlgCtrlFunc(const utils::VariantList&) {
  return {std::make_shared<NetHttpPlgCtrl>(), {}};
}

}  // namespace plgnet
