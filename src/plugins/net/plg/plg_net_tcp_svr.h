// plgnet::PlgNetTCPSvr ("net.tcpsvr", also "comm.tcpsvr"): a TCP server in the plug-in world.
// Every buffer a client sends goes, as it was read, to the output channel's target, with the
// connection as sender; every byte buffer that reaches the plug-in (its input subscription or
// another plug-in's channel, IDispatchData) is queued once on every client's send queue: a
// byte-buffer value as one copy of its bytes, a shared buffer (IDispatchSharedBytes) as it came.
// A slow or stuck client only fills its own queue. A failed listen or accept is logged as a
// warning under the plug-in's id: "[addr]侦听失败:error"; the listen is tried again every 10 s.
// The record page's "active" is true only while the server listens, and "listen-err" holds
// the last listen error ("" while listening).
//
// Configuration, in this order: "monitor-flag" (default 1), "maxonline", "timeout-secs" (idle
// kick, checked every 5 s), "addr" (non-empty: the listen address; the server starts or moves),
// "output" (the output channel), "status-o" / "status_o" (status record with "plugid" and
// "online"), "input" (the input subscription).
//
// Release (notify code 1) or Close: the channels are released, and the server disconnects every
// client, stops listening (the port is free once it returns) and is dropped. Data that arrives
// afterwards is ignored.
#pragma once

#include <string_view>
#include <vector>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "foundation/core/error.h"
#include "foundation/registry/creator_declaration.h"
#include "foundation/registry/object_caps.h"
#include "foundation/variant/variant.h"
#include "host/bases/plg_base.h"
#include "host/channels/inner_ex.h"
#include "host/plugs/plug_caps.h"
#include "http/http_faces.h"
#include "plugins/common/plugin_support.h"
#include "tcp/tcp_server.h"
#include "wrapper/super_value.h"

namespace plgnet {

class PlgNetTCPSvr : public plgbase::PlgBase,
                     public wrapper::IReloadConf,
                     public utils::IObjectNotify,
                     public plgbase::IDispatchData,
                     public plgbase::IDispatchSharedBytes,
                     public IHttpStatus {
 public:
  ~PlgNetTCPSvr() override;

  static constexpr std::string_view kMonitorFlagKey = "monitor-flag";
  static constexpr std::string_view kMaxOnlineKey = "maxonline";
  static constexpr std::string_view kTimeoutSecsKey = "timeout-secs";
  static constexpr std::string_view kAddrKey = "addr";
  static std::vector<utils::KeySetting> Keys();  // the keys ReloadConf reads (declared where it registers)
  utils::Error ReloadConf(const wrapper::SuperValue& conf) override;
  utils::Result<utils::Variant> OnObjectNotify(const utils::Variant& sender, int code,
                                               const utils::Variant& data) override;
  utils::Error DispatchData(const std::string& topic, const utils::Variant& sender,
                            const utils::Variant& data, const utils::Variant& tag) override;
  utils::Error DispatchSharedBytes(const std::string& topic, const utils::Variant& sender,
                                   const utils::SharedBytes& data, const utils::Variant& tag) override;
  HttpFaceResult OnHttpStatus(PlgHttpRec& rec) override;
  utils::Error Close() override;

  // The server (null before the first configuration and after the release).
  std::shared_ptr<zuknet::TcpServer> Server() const;
  int64_t RecvSize() const { return recv_size_.load(); }

 private:
  std::shared_ptr<PlgNetTCPSvr> Self();
  void MakeServerAndOutput();
  // Queues a byte buffer on every client; other data is ignored.
  void SendToClients(const utils::Variant& data);
  void SendToClients(const utils::SharedBytes& bytes);
  void SendStatus();
  void ConnectionTable(PlgHttpRec& rec, zuknet::TcpServer& server);
  void RecordPage(PlgHttpRec& rec, const std::shared_ptr<zuknet::TcpServer>& server);
  void ReleaseAll();

  std::atomic<int64_t> recv_size_{0};

  mutable std::mutex mu_;  // guards the two fields below
  std::shared_ptr<zuknet::TcpServer> tcpsvr_;
  std::shared_ptr<plgbase::InnerEx> outputEx_;
};

// The creator of "net.tcpsvr" and "comm.tcpsvr".
inline utils::Result<utils::ObjectRef> CreatePlgTCPSvrFunc(const utils::VariantList& args) {
  return plugins::MakePlugin<PlgNetTCPSvr>(args);
}

}  // namespace plgnet
