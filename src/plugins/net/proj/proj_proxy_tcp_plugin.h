// net::ProjProxyTcpPlugin ("comm.proxy.tcp"): runs one TCP port forwarder (zuknet::ProxyTcp)
// from a frontend listen address to a backend address, and can log every forwarded read as a
// hexadecimal dump. It has no input, no output channel and no status page.
//
// Configuration, in this order: "logflag" (1 logs, any other value does not; 0 at creation),
// "frontend-maxonline" and "frontend-timeout-secs" (accepted, no effect: the number of forwarded
// connections and their idle time are not limited), "backend" (when present, also empty: the
// backend of the next client), "frontend" (non-empty: the listen address; the first one starts
// the forwarder, a later one applies the next time it listens), then the older base's
// "status_o.*" keys (status record with "plugid", "uuid" and "online", the connections being
// forwarded). ReloadConf returns no error.
//
// Log lines (category: the id, only while "logflag" is 1): "[<frontend>]侦听成功!" once the
// forwarder listens, "[<client>]->[<backend>]:<hex>" for each read from a client and
// "[<client>]<-[<backend>]:<hex>" for each read from the backend (two upper-case hex digits per
// byte, no separators). Whatever "logflag" is, a failed listen is logged as a warning,
// "[<frontend>]侦听失败:<error>", once for each cause in a row (the forwarder tries again every
// 10 s; tcp/listen_failures.h): a new cause, or the same after a listen that succeeded, is
// logged again. Refused clients and backends that cannot be reached are logged as warnings with
// the forwarder's text, each cause (the error's kind) at most once every 10 s, so that a peer
// that connects over and over cannot flood the log.
//
// Release (notify code 1) or Close: the forwarder stops listening (the port is free once it
// returns), every forwarded connection is closed and its threads have ended, and the status
// task ends. Configurations that arrive afterwards are ignored.
#pragma once

#include <string_view>
#include <vector>
#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <string>

#include "foundation/core/error.h"
#include "foundation/registry/creator_declaration.h"
#include "foundation/registry/object_caps.h"
#include "foundation/variant/variant.h"
#include "host/bases/proj_base_plugin.h"
#include "host/plugs/plug_caps.h"
#include "plugins/common/plugin_support.h"
#include "tcp/listen_failures.h"
#include "tcp/proxy_tcp.h"
#include "wrapper/super_value.h"

namespace net {

class ProjProxyTcpPlugin : public plgbasev0::ProjBasePlugin,
                           public wrapper::IReloadConf,
                           public utils::IObjectNotify,
                           public plgbase::IClose {
 public:
  ~ProjProxyTcpPlugin() override;

  static constexpr std::string_view kLogFlagKey = "logflag";
  static constexpr std::string_view kBackendKey = "backend";
  static constexpr std::string_view kFrontendKey = "frontend";
  static constexpr std::string_view kFrontendMaxOnlineKey = "frontend-maxonline";
  static constexpr std::string_view kFrontendTimeoutKey = "frontend-timeout-secs";
  static std::vector<utils::KeySetting> Keys();  // the keys ReloadConf reads (declared where it registers)
  utils::Error ReloadConf(const wrapper::SuperValue& conf) override;
  utils::Result<utils::Variant> OnObjectNotify(const utils::Variant& sender, int code,
                                               const utils::Variant& data) override;
  utils::Error Close() override;

  // The forwarder (null before the first configuration and after the release).
  std::shared_ptr<zuknet::ProxyTcp> Proxy() const;
  int LogFlag() const { return logflag_.load(std::memory_order_relaxed); }

 private:
  std::shared_ptr<ProjProxyTcpPlugin> Self();
  std::shared_ptr<zuknet::ProxyTcp> CheckProxy();
  // A refused client or an unreachable backend, as the forwarder tells it.
  void LogLinkError(const utils::Error& err);
  // A forwarded read as a log line: "[client]<arrow>[backend]:<hex>".
  void LogRead(const zuknet::ProxyTcp::RecRef& rec, const char* arrow, const utils::Bytes& buf) const;
  void SendStatus();
  void ReleaseAll();

  std::atomic<int> logflag_{0};

  mutable std::mutex mu_;  // guards proxy_, the listen failures and link_err_
  std::shared_ptr<zuknet::ProxyTcp> proxy_;
  zuknet::ListenFailures listen_failures_;  // which failed listens are logged
  utils::Error listen_err_;                 // the failed listen seen last; none once one succeeded
  utils::ErrorKind link_err_{};             // the kind of the link failure logged last, and when
  std::chrono::steady_clock::time_point link_err_t_;
};

// The creator of "comm.proxy.tcp".
inline utils::Result<utils::ObjectRef> CreateProjProxyTcpPluginFunc(const utils::VariantList& args) {
  return plugins::MakePlugin<ProjProxyTcpPlugin>(args);
}

}  // namespace net
