// net::ProjTcpClientPlug ("comm.tcpclt"): keeps a TCP connection to a remote address (a GNSS
// correction caster, as a rule) with a reconnecting TcpClt. What the remote side sends goes, read
// by read, to the output channel's target; byte buffers that arrive on the input subscription
// are written to the remote side. With a configured "nmea" sentence, every ten seconds the
// sentence is sent with the current UTC time and a fresh checksum, followed by CR LF; a GGA
// sentence written without "$" or without its "*hh" is completed so (gis::NMEA::ParseConfigured),
// and a text that is no GGA sentence is sent as it is configured, with a warning (under the
// plug-in's id) once per configured text.
//
// Configuration: "remoteaddr" (non-empty and new: the client connects there, closing an open
// connection with the reason "配置改变"; the result is no error, else UnChangedErr), "nmea"
// (non-empty: the sentence; the first one starts the ten-second task), the older base's
// "status_o.*" keys (status record with "plugid", "uuid", "build-time", "runsecs"), "output"
// (the output channel) and the older base's "input.*" keys (the input subscription).
//
// Release (notify code 1): the client stops (its connection closes and it no longer
// reconnects), the sentence and status tasks end, the input subscription is dropped, the output
// channel is released and the receive monitor is unregistered.
#pragma once

#include <string_view>
#include <vector>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "foundation/core/error.h"
#include "foundation/registry/creator_declaration.h"
#include "foundation/registry/object_caps.h"
#include "foundation/variant/variant.h"
#include "host/bases/proj_base_plugin.h"
#include "host/channels/inner_ex.h"
#include "http/http_faces.h"
#include "plugins/common/plugin_support.h"
#include "runtime/core/monitor_speed_rec.h"
#include "tcp/tcp_client.h"
#include "wrapper/super_value.h"

namespace net {

// Adds a task that runs run() every period until it answers false (the first run one period
// after the call).
using IntervalScheduler =
    std::function<void(const utils::Variant& task_id, utils::Duration period, std::function<bool()> run)>;

class ProjTcpClientPlug : public plgbasev0::ProjBasePlugin,
                          public wrapper::IReloadConf,
                          public utils::IObjectNotify,
                          public plgnet::IHttpStatus {
 public:
  static constexpr auto kNmeaPeriod = std::chrono::seconds(10);

  ~ProjTcpClientPlug() override;

  static constexpr std::string_view kRemoteAddrKey = "remoteaddr";
  static constexpr std::string_view kNmeaKey = "nmea";
  static constexpr std::string_view kOutputKey = "output";
  static std::vector<utils::KeySetting> Keys();  // the keys ReloadConf reads (declared where it registers)
  utils::Error ReloadConf(const wrapper::SuperValue& conf) override;
  utils::Result<utils::Variant> OnObjectNotify(const utils::Variant& sender, int code,
                                               const utils::Variant& data) override;
  plgnet::HttpFaceResult OnHttpStatus(plgnet::PlgHttpRec& rec) override;

  // For tests, before the first configuration: where the sentence task is added (the default
  // time wheel otherwise).
  void ConfigNmeaScheduler(IntervalScheduler scheduler) { nmea_scheduler_ = std::move(scheduler); }

  std::shared_ptr<zuknet::TcpClt> Client() const;
  std::string LastDis() const;
  int ConnN() const { return conn_n_.load(); }

 private:
  std::shared_ptr<ProjTcpClientPlug> Self();
  void MakeClientAndOutput();
  void OnRecvNtripCltBuffer(const utils::SharedBytes& buf);
  bool OnInputSubscribeCallback(const utils::Variant& data);
  bool RunNmeaTask();
  void SendStatus();
  void ReleaseAll();

  std::atomic<int32_t> nmea_task_flag_{0};
  std::atomic<int> releaseflag_{0};
  std::atomic<int> conn_n_{0};
  IntervalScheduler nmea_scheduler_;

  mutable std::mutex mu_;  // guards the fields below
  std::shared_ptr<zuknet::TcpClt> tcpclt_;
  std::shared_ptr<plgbase::InnerEx> outputEx_;
  std::shared_ptr<utils::MonitorSpeedSizeRec> recvMonitor_;
  std::string last_dis_;
  std::string nmea_;
};

// The creator of "comm.tcpclt".
inline utils::Result<utils::ObjectRef> CreateProjTcpClientPlugFunc(const utils::VariantList& args) {
  return plugins::MakePlugin<ProjTcpClientPlug>(args);
}

}  // namespace net
