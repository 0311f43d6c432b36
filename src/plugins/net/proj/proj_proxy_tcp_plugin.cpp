#include "plugins/net/proj/proj_proxy_tcp_plugin.h"

#include <utility>

#include "foundation/core/locked_field.h"
#include "foundation/log/logger.h"
#include "foundation/text/hex.h"
#include "foundation/variant/sprintf.h"
#include "host/facts/app_identity.h"
#include "host/plugs/item_policy.h"

namespace net {

using utils::Error;
using utils::Variant;
using wrapper::SuperValue;

ProjProxyTcpPlugin::~ProjProxyTcpPlugin() {
  // A plug-in dropped without a release still frees its port and its connections.
  if (proxy_ != nullptr) proxy_->Close();
}

std::shared_ptr<ProjProxyTcpPlugin> ProjProxyTcpPlugin::Self() {
  return std::static_pointer_cast<ProjProxyTcpPlugin>(shared_from_this());
}

std::shared_ptr<zuknet::ProxyTcp> ProjProxyTcpPlugin::Proxy() const { return utils::ReadLocked(mu_, proxy_); }

std::shared_ptr<zuknet::ProxyTcp> ProjProxyTcpPlugin::CheckProxy() {
  std::lock_guard lock(mu_);
  if (proxy_ != nullptr || IsRelease()) return proxy_;
  proxy_ = zuknet::NewProxyTcp();
  std::weak_ptr<ProjProxyTcpPlugin> weak = Self();
  proxy_->OnListenSucc = [weak] {
    const auto self = weak.lock();
    if (self == nullptr) return;
    {
      std::lock_guard lock(self->mu_);
      self->listen_failures_.Note({});
      self->listen_err_ = {};
    }
    if (self->LogFlag() != 1) return;
    const auto proxy = self->Proxy();
    utils::AppLog()->InfoTypef(self->PlugID(), "[%s]侦听成功!",
                               proxy == nullptr ? "" : proxy->GetFrontendAddr());
  };
  proxy_->OnListenFail = [weak](const Error& err) {
    const auto self = weak.lock();
    if (self == nullptr) return;
    std::shared_ptr<zuknet::ProxyTcp> proxy;
    {
      std::lock_guard lock(self->mu_);
      self->listen_err_ = err;  // OnErrFunc gets it next
      if (!self->listen_failures_.Note(err)) return;
      proxy = self->proxy_;
    }
    utils::AppLog()->WarnTypef(self->PlugID(), "[%s]侦听失败:%s", proxy == nullptr ? "" : proxy->GetFrontendAddr(),
                               err.Text());
  };
  proxy_->OnErrFunc = [weak](const Error& err) {
    if (const auto self = weak.lock()) self->LogLinkError(err);
  };
  proxy_->OnFrontendRecv = [weak](const zuknet::ProxyTcp::RecRef& rec, const utils::Bytes& buf) {
    if (const auto self = weak.lock()) self->LogRead(rec, "->", buf);
  };
  proxy_->OnBackendRecv = [weak](const zuknet::ProxyTcp::RecRef& rec, const utils::Bytes& buf) {
    if (const auto self = weak.lock()) self->LogRead(rec, "<-", buf);
  };
  return proxy_;
}

void ProjProxyTcpPlugin::LogLinkError(const Error& err) {
  constexpr auto kEvery = std::chrono::seconds(10);
  {
    std::lock_guard lock(mu_);
    if (err == listen_err_) return;  // a failed listen, logged on its own
    const auto now = std::chrono::steady_clock::now();
    if (err.Kind() == link_err_ && now - link_err_t_ < kEvery) return;
    link_err_ = err.Kind();
    link_err_t_ = now;
  }
  utils::AppLog()->WarnTypef(PlugID(), "%s", err.Text());
}

void ProjProxyTcpPlugin::LogRead(const zuknet::ProxyTcp::RecRef& rec, const char* arrow,
                                 const utils::Bytes& buf) const {
  if (LogFlag() != 1) return;
  utils::AppLog()->InfoTypef(PlugID(), "[%s]%s[%s]:%s", rec->FrontendRemoteAddr(), arrow,
                             rec->BackendRemoteAddr(), utils::BufToHexStr(buf, 0, ""));
}

std::vector<utils::KeySetting> ProjProxyTcpPlugin::Keys() {
  return {{std::string(kLogFlagKey), utils::SettingKind::kInteger}, {std::string(kBackendKey), utils::SettingKind::kText}, {std::string(kFrontendKey), utils::SettingKind::kText}, {std::string(kFrontendMaxOnlineKey), utils::SettingKind::kAccepted}, {std::string(kFrontendTimeoutKey), utils::SettingKind::kAccepted}, {std::string(kStatusKey), utils::SettingKind::kChannel}};
}

Error ProjProxyTcpPlugin::ReloadConf(const SuperValue& conf) {
  const auto proxy = CheckProxy();
  if (proxy == nullptr) return {};  // released
  if (conf.Exists(kLogFlagKey)) logflag_.store(conf.AsInt(kLogFlagKey), std::memory_order_relaxed);
  // "frontend-maxonline" and "frontend-timeout-secs" are accepted and change nothing.
  if (conf.Exists(kBackendKey)) proxy->SetBackendAddr(conf.AsString(kBackendKey), plgbase::PeerScopeOfThisLoad());
  if (const std::string frontend = conf.AsString(kFrontendKey); !frontend.empty()) {
    proxy->SetFrontendAddr(frontend, plgbase::ListenScopeOfThisLoad());
    if (!proxy->GetActive()) proxy->Start();
  }
  std::weak_ptr<ProjProxyTcpPlugin> weak = Self();
  plgbase::StatusFuncs fns;
  fns.status = [weak] {
    if (const auto self = weak.lock()) self->SendStatus();
  };
  ReloadStatusOConf(conf, fns);
  // A release that ran while this configuration did must not leave a running forwarder behind.
  if (IsRelease()) proxy->Close();
  return {};
}

utils::Result<Variant> ProjProxyTcpPlugin::OnObjectNotify(const Variant&, int code, const Variant& data) {
  return plugins::HandleNotify(
      code, data, [this](const SuperValue& conf) { return ReloadConf(conf); }, [this] { ReleaseAll(); });
}

Error ProjProxyTcpPlugin::Close() {
  ReleaseAll();
  return {};
}

void ProjProxyTcpPlugin::SendStatus() {
  const std::string id = PlugID();
  const auto proxy = Proxy();
  const int64_t online = proxy == nullptr ? 0 : proxy->GetOnlineCnt();
  SendStatusFunc([&](SuperValue& record) {
    record.SetKeyString("plugid", id);
    record.SetKeyString("uuid", PrjConf::AppUUID());
    record.SetKeyInt("online", online);
  });
}

void ProjProxyTcpPlugin::ReleaseAll() {
  std::shared_ptr<zuknet::ProxyTcp> proxy;
  {
    std::lock_guard lock(mu_);
    SetReleaseFlag(kReleased);  // the status task ends at its next run; no forwarder is made again
    proxy = std::move(proxy_);
  }
  if (proxy != nullptr) proxy->Close();
}

}  // namespace net
