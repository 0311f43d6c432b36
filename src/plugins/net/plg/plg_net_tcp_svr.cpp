#include "plugins/net/plg/plg_net_tcp_svr.h"

#include <algorithm>
#include <chrono>
#include <utility>

#include "foundation/config/config_duration.h"
#include "foundation/config/config_int32.h"
#include "foundation/core/locked_field.h"
#include "foundation/files/files.h"
#include "foundation/log/logger.h"
#include "foundation/text/date_helpers.h"
#include "foundation/variant/sprintf.h"
#include "host/facts/app_identity.h"
#include "host/plugs/item_policy.h"
#include "http/table_page.h"
#include "platform/http/error_reply.h"
#include "plugins/common/plugin_support.h"
#include "plugins/common/record_page.h"

namespace plgnet {

using utils::Error;
using utils::Variant;
using wrapper::SuperValue;

namespace {

// Idle connections are looked at every 5 seconds.
constexpr int kKickCheckSecs = 5;
constexpr const char* kConnectionCaptions =
    R"json({"from":"连接地址","recv-info":"接收统计","send-info":"发送统计","start-t":"连接时间",)json"
    R"json("timeout-t":"交互延迟(s)","lastwarning":"信息"})json";

}  // namespace

PlgNetTCPSvr::~PlgNetTCPSvr() {
  // A plug-in dropped without a release still frees its port and its clients.
  if (tcpsvr_ != nullptr) tcpsvr_->Stop();
}

std::shared_ptr<PlgNetTCPSvr> PlgNetTCPSvr::Self() {
  return std::static_pointer_cast<PlgNetTCPSvr>(shared_from_this());
}

std::shared_ptr<zuknet::TcpServer> PlgNetTCPSvr::Server() const { return utils::ReadLocked(mu_, tcpsvr_); }

void PlgNetTCPSvr::MakeServerAndOutput() {
  std::lock_guard lock(mu_);
  if (outputEx_ == nullptr) {
    outputEx_ = plgbase::NewInnerEx();
    outputEx_->ConfigOwnerPlug(shared_from_this());
  }
  if (tcpsvr_ != nullptr) return;
  tcpsvr_ = zuknet::NewTcpServerEx(GetPlugID());
  tcpsvr_->SetUseQueueSend(true);
  std::weak_ptr<PlgNetTCPSvr> weak = Self();
  tcpsvr_->OnRecvBufEvent = [weak](const zuknet::TcpServer::ConnRef& conn, utils::Bytes buf) {
    const auto self = weak.lock();
    if (self == nullptr) return;
    std::shared_ptr<plgbase::InnerEx> out;
    {
      std::lock_guard lock(self->mu_);
      out = self->outputEx_;
    }
    if (out != nullptr) out->OutputBufferEx(Variant(std::move(buf)), Variant(conn), Variant());
  };
  // A listen that fails (an address in use or mistyped) leaves the relay without receivers until
  // a retry succeeds; the log says so, once per cause. Accept failures come here too, once for a
  // run of them.
  tcpsvr_->OnErr = [weak](const std::shared_ptr<zuknet::TcpServer>& server, const Error& err) {
    if (const auto self = weak.lock()) {
      utils::AppLog()->WarnTypef(self->GetPlugID(), "[%s]侦听失败:%s", server->GetAddr(), err.Text());
    }
  };
}

std::vector<utils::KeySetting> PlgNetTCPSvr::Keys() {
  return utils::KeysOf({{{std::string(kMonitorFlagKey), utils::SettingKind::kInteger}, {std::string(kMaxOnlineKey), utils::SettingKind::kInteger}, {std::string(kTimeoutSecsKey), utils::SettingKind::kSeconds}, {std::string(kAddrKey), utils::SettingKind::kText}, {std::string(plugins::kOutputKey), utils::SettingKind::kChannel}, {std::string(plugins::kInputKey), utils::SettingKind::kChannel}}, plugins::StatusSectionKeys()});
}

Error PlgNetTCPSvr::ReloadConf(const SuperValue& conf) {
  if (IsRelease()) return {};
  MakeServerAndOutput();
  const auto server = Server();
  std::shared_ptr<plgbase::InnerEx> out;
  {
    std::lock_guard lock(mu_);
    out = outputEx_;
  }
  if (server == nullptr || out == nullptr) return {};  // released meanwhile
  server->SetMonitorFlag(conf.AsInt(kMonitorFlagKey, 1));
  if (conf.Exists(kMaxOnlineKey))
    server->SetMaxOnline(static_cast<uint32_t>(
        std::max<int32_t>(0, utils::ConfigInt32(conf.AsInt64(kMaxOnlineKey), kMaxOnlineKey, GetPlugID()))));
  if (conf.Exists(kTimeoutSecsKey)) {
    server->ConfigCheckTimeoutInterval(kKickCheckSecs);
    const int64_t secs = utils::CheckConfigDuration(conf.AsInt64(kTimeoutSecsKey), utils::Second, kTimeoutSecsKey, GetPlugID());
    server->ConfigKickTimeOut(static_cast<int>(secs));
  }
  if (const std::string addr = conf.AsString(kAddrKey); !addr.empty()) {
    server->SetAddress(addr, plgbase::ListenScopeOfThisLoad());
    if (!server->GetActive()) server->Start();
  }
  out->ReloadConf(conf.ValueByName(plugins::kOutputKey));
  std::weak_ptr<PlgNetTCPSvr> weak = Self();
  plgbase::StatusFuncs fns;
  fns.status = [weak] {
    if (const auto self = weak.lock()) self->SendStatus();
  };
  ReloadStatusOConf(plugins::StatusSection(conf), fns);
  ReloadInputConf(conf.ValueByName(plugins::kInputKey), [weak](const Variant&, const std::string&, const Variant&,
                                                    const Variant& data, const Variant&, bool*) {
    if (const auto self = weak.lock()) self->SendToClients(data);
    return true;
  });
  // A release that ran while this configuration did must not leave a server or channel behind.
  if (IsRelease()) ReleaseAll();
  return {};
}

utils::Result<Variant> PlgNetTCPSvr::OnObjectNotify(const Variant&, int code, const Variant& data) {
  return plugins::HandleNotify(
      code, data, [this](const SuperValue& conf) { return ReloadConf(conf); }, [this] { ReleaseAll(); });
}

Error PlgNetTCPSvr::DispatchData(const std::string&, const Variant&, const Variant& data, const Variant&) {
  SendToClients(data);
  return {};
}

Error PlgNetTCPSvr::DispatchSharedBytes(const std::string&, const Variant&, const utils::SharedBytes& data,
                                        const Variant&) {
  SendToClients(data);
  return {};
}

void PlgNetTCPSvr::SendToClients(const Variant& data) {
  const auto* bytes = data.Get<utils::Bytes>();
  if (bytes == nullptr || IsRelease() || Server() == nullptr) return;
  // One copy for all clients: the value is the sender's, the queues keep a buffer of their own.
  SendToClients(utils::SharedBytes::CopyOf(*bytes));
}

void PlgNetTCPSvr::SendToClients(const utils::SharedBytes& bytes) {
  if (IsRelease()) return;
  const auto server = Server();
  if (server == nullptr) return;
  recv_size_.fetch_add(static_cast<int64_t>(bytes.size()));
  // Every send queue holds this same buffer.
  server->Send2All(bytes);
}

void PlgNetTCPSvr::SendStatus() {
  const auto status = StatusOutputEx();
  if (status == nullptr) return;
  const auto server = Server();
  const std::string id = GetPlugID();
  status->SendStatusFunc([&](SuperValue& record) {
    record.SetKeyString("plugid", id);
    record.SetKeyInt("online", server == nullptr ? 0 : server->GetOnlineCnt());
  });
}

HttpFaceResult PlgNetTCPSvr::OnHttpStatus(PlgHttpRec& rec) {
  const auto server = Server();
  if (rec.QryAsInt("action", 0) == 1 && server != nullptr) {
    ConnectionTable(rec, *server);
  } else {
    RecordPage(rec, server);
  }
  return {};
}

void PlgNetTCPSvr::ConnectionTable(PlgHttpRec& rec, zuknet::TcpServer& server) {
  if (server.GetMonitorFlag() == 0) server.SetMonitorFlag(1);  // counted from now on
  SuperValue rows = SuperValue::NewArray();
  int count = 0;
  server.RangeOnlineList([&](const zuknet::TcpServer::ConnRef& conn) {
    SuperValue row = SuperValue::NewObject();
    row.SetKeyString("from", conn->GetRemoteAddr());
    row.SetKeyString("recv-info", conn->RecvMonitor()->Info());
    row.SetKeyString("send-info", conn->SendMonitor()->Info());
    row.SetKeyString("start-t", utils::DateTimeString3(conn->GetConnectedTime()));
    row.SetKeyString("timeout-t",
                     utils::Sprintf("%.2f(s)", std::chrono::duration<double>(conn->GetTimeOut()).count()));
    row.SetKeyString("lastwarning", conn->GetLastWarning());
    rows.ArrayAppendValue(row);
    ++count;
    return true;
  });
  if (rec.RespW == nullptr) return;
  if (count == 0) {
    platform::http::Error(*rec.RespW, "503 none connection!", 503);
    return;
  }
  PrjHttpUtils::JSON2Table(*rec.RespW, kConnectionCaptions, rows.AsJSONBytes(true));
}

void PlgNetTCPSvr::RecordPage(PlgHttpRec& rec, const std::shared_ptr<zuknet::TcpServer>& server) {
  SuperValue record = SuperValue::NewObject();
  record.SetKeyString("plugid", GetPlugID());
  record.SetKeyString("uuid", PrjConf::AppUUID());
  record.SetKeyString("input-size", utils::HumanFilesizeU(static_cast<uint64_t>(RecvSize())));
  record.SetKeyString("addr", server == nullptr ? "" : server->GetAddr());
  record.SetKeyInt("online", server == nullptr ? 0 : server->GetOnlineCnt());
  record.SetKeyInt("maxonline", server == nullptr ? 0 : server->GetMaxOnline());
  // Active only while it listens: a port that is taken or mistyped is not a working server.
  record.SetKeyBool("active", server != nullptr && server->GetListening());
  record.SetKeyString("input-ex", utils::Sprintf("%p", Variant(utils::ObjectRef(InputEx()))));
  record.SetKeyString("listen-err", server == nullptr ? "" : server->GetLastListenError().Text());
  plugins::WriteRecordPage(rec, record);
}

Error PlgNetTCPSvr::Close() {
  ReleaseAll();
  return {};
}

void PlgNetTCPSvr::ReleaseAll() {
  Release();  // the base's channels too
  std::shared_ptr<zuknet::TcpServer> server;
  std::shared_ptr<plgbase::InnerEx> out;
  {
    std::lock_guard lock(mu_);
    server = std::move(tcpsvr_);
    out = std::move(outputEx_);
  }
  if (out != nullptr) out->Release();
  if (server != nullptr) {
    server->DisconnectAll();
    server->Stop();
  }
}

}  // namespace plgnet
