#include "plugins/net/proj/proj_tcp_client_plug.h"

#include <span>
#include <utility>

#include "foundation/core/locked_field.h"
#include "foundation/log/logger.h"
#include "foundation/text/date_helpers.h"
#include "foundation/variant/sprintf.h"
#include "host/bases/plgbasev0_funcs.h"
#include "host/facts/app_identity.h"
#include "host/placeholders/uptime_ticker.h"
#include "host/plugs/item_policy.h"
#include "plugins/common/plugin_support.h"
#include "plugins/common/record_page.h"
#include "plugins/net/nmea.h"
#include "runtime/timers/default_time_wheel.h"
#include "runtime/timers/monitor_center.h"
#include "tcp/tcp_read_size.h"

namespace net {

using utils::Error;
using utils::Variant;
using wrapper::SuperValue;

namespace {

std::span<const uint8_t> BytesOf(const std::string& text) {
  return {reinterpret_cast<const uint8_t*>(text.data()), text.size()};
}

}  // namespace

ProjTcpClientPlug::~ProjTcpClientPlug() {
  // A plug-in dropped without a release still closes its connection.
  if (tcpclt_ != nullptr) tcpclt_->Stop();
}

std::shared_ptr<ProjTcpClientPlug> ProjTcpClientPlug::Self() {
  return std::static_pointer_cast<ProjTcpClientPlug>(shared_from_this());
}

std::shared_ptr<zuknet::TcpClt> ProjTcpClientPlug::Client() const { return utils::ReadLocked(mu_, tcpclt_); }

std::string ProjTcpClientPlug::LastDis() const { return utils::ReadLocked(mu_, last_dis_); }

void ProjTcpClientPlug::MakeClientAndOutput() {
  std::lock_guard lock(mu_);
  if (outputEx_ == nullptr) {
    const auto& make = plgbasev0::Funcs().NewInnerExFunc;
    outputEx_ = make ? make() : plgbase::NewInnerEx();
  }
  if (tcpclt_ != nullptr) return;
  std::weak_ptr<ProjTcpClientPlug> weak = Self();
  tcpclt_ = zuknet::NewTcpClt();
  tcpclt_->LogType = PlugID();
  // Reads follow the stream's pace: large blocks while a stream flows, a small buffer while
  // the connection waits. Both callbacks run on the client's loop thread.
  auto readSize = std::make_shared<zuknet::TcpReadSize>();
  tcpclt_->OnMakeRecvBufFunc = [readSize] { return utils::ByteBlock(readSize->Next()); };
  tcpclt_->AfterRecvBuf = [weak, readSize](zuknet::TcpClt&, utils::SharedBytes buf) {
    readSize->Took(buf.size());
    if (const auto self = weak.lock()) self->OnRecvNtripCltBuffer(std::move(buf));
  };
  tcpclt_->AfterConnected = [weak](zuknet::TcpClt&) {
    if (const auto self = weak.lock()) ++self->conn_n_;
  };
  tcpclt_->AfterDisconnected = [weak](zuknet::TcpClt& client) {
    const auto self = weak.lock();
    if (self == nullptr) return;
    const std::string text = utils::Sprintf("[%s]%s", utils::NowString(), client.GetDisReason());
    std::lock_guard lock(self->mu_);
    self->last_dis_ = text;
  };
  recvMonitor_ = utils::NewMonitorSpeedSizeRec();
  recvMonitor_->Id = PlugID() + "_recv";
  tcpclt_->RecvMonitor = recvMonitor_;
  utils::DefaultMonitorCenter().AddMonitor(recvMonitor_);
}

std::vector<utils::KeySetting> ProjTcpClientPlug::Keys() {
  return utils::KeysOf({{{std::string(kRemoteAddrKey), utils::SettingKind::kText}, {std::string(kNmeaKey), utils::SettingKind::kText}, {std::string(kOutputKey), utils::SettingKind::kChannel}}, BaseKeys()});
}

Error ProjTcpClientPlug::ReloadConf(const SuperValue& conf) {
  if (releaseflag_.load() == 1) return {};
  MakeClientAndOutput();
  const auto client = Client();
  std::shared_ptr<plgbase::InnerEx> out;
  {
    std::lock_guard lock(mu_);
    out = outputEx_;
  }
  if (client == nullptr || out == nullptr) return {};  // released meanwhile
  bool changed = false;
  if (const std::string addr = conf.AsString(kRemoteAddrKey); !addr.empty())
    changed = client->SetAddress(addr, plgbase::PeerScopeOfThisLoad());
  if (const std::string nmea = conf.AsString(kNmeaKey); !nmea.empty()) {
    bool changed_text = false;
    {
      std::lock_guard lock(mu_);
      changed_text = nmea_ != nmea;
      nmea_ = nmea;
    }
    // A text that is no GGA sentence is sent as it stands, as configured; said once per text.
    if (changed_text && !gis::NMEA().ParseConfigured(nmea)) {
      utils::AppLog()->WarnTypef(PlugID(), "nmea %q is no GGA sentence: it is sent unchanged every 10 s",
                                 nmea);
    }
    int32_t idle = 0;
    if (nmea_task_flag_.compare_exchange_strong(idle, 1)) {
      std::weak_ptr<ProjTcpClientPlug> weak = Self();
      auto run = [weak] {
        const auto self = weak.lock();
        return self != nullptr && self->RunNmeaTask();
      };
      const Variant taskId(PlugID() + "_nmea_task");
      if (nmea_scheduler_) {
        nmea_scheduler_(taskId, kNmeaPeriod, std::move(run));
      } else {
        utils::AddTaskInterval(taskId, std::move(run), kNmeaPeriod, utils::Time());
      }
    }
  }
  if (changed) {
    if (!client->Active()) {
      client->Start();
    } else if (client->Connected()) {
      client->RequestDisconnect("配置改变");
    }
  }
  std::weak_ptr<ProjTcpClientPlug> weak = Self();
  plgbase::StatusFuncs fns;
  fns.status = [weak] {
    if (const auto self = weak.lock()) self->SendStatus();
  };
  ReloadStatusOConf(conf, fns);
  out->ReloadConf(conf.ValueByName(kOutputKey));
  ReloadInputConf(conf, [weak](const Variant&, const std::string&, const Variant&, const Variant& data,
                               const Variant&, bool*) {
    const auto self = weak.lock();
    return self == nullptr || self->OnInputSubscribeCallback(data);
  });
  // A release that ran while this configuration did must not leave a running client behind.
  if (releaseflag_.load() == 1) ReleaseAll();
  return changed ? Error() : utils::UnChangedErr();
}

utils::Result<Variant> ProjTcpClientPlug::OnObjectNotify(const Variant&, int code, const Variant& data) {
  return plugins::HandleNotify(
      code, data, [this](const SuperValue& conf) { return ReloadConf(conf); }, [this] { ReleaseAll(); });
}

void ProjTcpClientPlug::OnRecvNtripCltBuffer(const utils::SharedBytes& buf) {
  std::shared_ptr<plgbase::InnerEx> out;
  {
    std::lock_guard lock(mu_);
    out = outputEx_;
  }
  // A target that queues shared buffers (the TCP server plug-in) keeps this one read as it is.
  if (out != nullptr && !out->IsRelease()) out->OutputSharedBytesEx(buf, Variant(), Variant());
}

bool ProjTcpClientPlug::OnInputSubscribeCallback(const Variant& data) {
  const auto client = Client();
  const auto* bytes = data.Get<utils::Bytes>();
  // A write that fails (no connection) loses the bytes; the caster never asked for them twice.
  if (client != nullptr && bytes != nullptr) client->Write(*bytes);
  return true;
}

bool ProjTcpClientPlug::RunNmeaTask() {
  if (releaseflag_.load() == 1) return false;
  std::string nmea;
  {
    std::lock_guard lock(mu_);
    nmea = nmea_;
  }
  const auto client = Client();
  if (nmea.empty() || client == nullptr || !client->Active()) return true;
  gis::NMEA sentence;
  if (!sentence.ParseConfigured(nmea)) {
    client->Write(BytesOf(nmea));
  } else {
    sentence.UpdateUTCTime();
    client->Write(BytesOf(sentence.Encode() + "\r\n"));
  }
  return true;
}

void ProjTcpClientPlug::SendStatus() {
  const std::string id = PlugID();
  const auto& buildTime = plgbasev0::Funcs().GetBuildTimeFunc;
  const std::string built = buildTime ? buildTime() : std::string();
  SendStatusFunc([&](SuperValue& record) {
    record.SetKeyString("plugid", id);
    record.SetKeyString("uuid", PrjConf::AppUUID());
    record.SetKeyString("build-time", built);
    record.SetKeyInt("runsecs", PrjHttpUtils::RunSecs());
  });
}

plgnet::HttpFaceResult ProjTcpClientPlug::OnHttpStatus(plgnet::PlgHttpRec& rec) {
  const auto client = Client();
  std::shared_ptr<utils::MonitorSpeedSizeRec> monitor;
  {
    std::lock_guard lock(mu_);
    monitor = recvMonitor_;
  }
  SuperValue record = SuperValue::NewObject();
  record.SetKeyString("plugid", PlugID());
  record.SetKeyString("uuid", PrjConf::AppUUID());
  record.SetKeyString("remote-addr", client == nullptr ? "" : client->GetRemoteAddr());
  record.SetKeyString("recv-monitor", monitor == nullptr ? "" : monitor->Info());
  record.SetKeyInt("conn-n", ConnN());
  record.SetKeyString("lastdis", LastDis());
  plugins::WriteRecordPage(rec, record);
  return {};
}

void ProjTcpClientPlug::ReleaseAll() {
  releaseflag_.store(1);
  SetReleaseFlag(kReleased);  // the status task ends at its next run
  ReleaseInput();
  std::shared_ptr<zuknet::TcpClt> client;
  std::shared_ptr<plgbase::InnerEx> out;
  std::shared_ptr<utils::MonitorSpeedSizeRec> monitor;
  {
    std::lock_guard lock(mu_);
    client = std::move(tcpclt_);
    out = outputEx_;
    monitor = std::move(recvMonitor_);
  }
  if (out != nullptr) out->Release();
  if (monitor != nullptr) utils::DefaultMonitorCenter().RemoveMonitorRec(Variant(monitor));
  if (client != nullptr) client->Stop();
}

}  // namespace net
