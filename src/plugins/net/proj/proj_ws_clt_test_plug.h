// plgnet::ProjWsCltTestPlug ("net.wsclt.test"): loads a remote topic server with many topic
// clients at once. A run opens "client-n" clients on the run's URL (else the configured "url";
// neither: "缺少url"); each subscribes one of "topic-n" random topics (24 hexadecimal digits,
// shared by the run), publishes "data-n" random characters on random topics of the run every
// "sleepms" milliseconds, and is stopped "secs" seconds after the run started. Runs start from
// the "do" object of a configuration (its error is the configuration's) or from action 1 of the
// do face (which answers "测试开始" either way); they run side by side and the counters add up.
//
// Bounds: at most kMaxClients clients run at once over all runs of every load tester of the
// process (a run that would pass that is refused, with the count running in the process), "topic-n" must be at least 1 and "data-n" between 0 and kMaxDataN.
// Release (code 1) stops every running client and joins its threads, and starts no further
// runs; so does the plug-in's destruction.
//
// Threads: every member may be used from any thread. A run holds two threads per client for its
// whole duration; the stop tasks run on the default time wheel's pool (or the test's scheduler).
#pragma once

#include <vector>
#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "foundation/core/error.h"
#include "foundation/registry/creator_declaration.h"
#include "foundation/registry/object_caps.h"
#include "foundation/variant/clock.h"
#include "foundation/variant/variant.h"
#include "host/bases/plg_base.h"
#include "http/http_faces.h"
#include "platform/net/local_address.h"
#include "plugins/common/plugin_support.h"
#include "plugins/net/ws_load_client.h"
#include "plugins/net/ws_monitors.h"
#include "wrapper/super_value.h"

namespace plgnet {

// Runs fn once after delay (the default time wheel's AfterExecute unless a test sets another).
using WsLoadStopScheduler =
    std::function<void(const utils::Variant& task_id, utils::Duration delay, std::function<void()> fn)>;

struct WsLoadRun {
  std::string url;
  platform::net::PeerScope peers = platform::net::PeerScope::kAny;  // whom url may reach
  int32_t client_n = 100;
  int32_t topic_n = 100;
  int32_t data_n = 1024;
  int64_t secs = 60;
  int64_t sleepms = 100;
};

class ProjWsCltTestPlug : public plgbase::PlgBase,
                          public wrapper::IReloadConf,
                          public utils::IObjectNotify,
                          public IHttpStatus,
                          public IHttpDo {
 public:
  static constexpr int kMaxClients = 1000;
  static constexpr int kMaxDataN = 1 << 20;

  ~ProjWsCltTestPlug() override;

  static std::vector<utils::KeySetting> Keys();  // the keys ReloadConf reads (declared where it registers)
  utils::Error ReloadConf(const wrapper::SuperValue& conf) override;
  utils::Result<utils::Variant> OnObjectNotify(const utils::Variant& sender, int code,
                                               const utils::Variant& data) override;
  HttpFaceResult OnHttpStatus(PlgHttpRec& rec) override;
  HttpFaceResult OnHttpDo(PlgHttpRec& rec) override;

  utils::Error StartRun(WsLoadRun run);
  void ConfigStopScheduler(WsLoadStopScheduler scheduler);

  int32_t OnlineN() const { return online_n.load(); }
  int32_t StartN() const { return start_n.load(); }
  int32_t StopN() const { return stop_n.load(); }
  size_t Running() const;

 private:
  void StopClient(uint64_t key);
  void StopAll();

  std::atomic<int32_t> online_n{0};
  std::atomic<int32_t> start_n{0};
  std::atomic<int32_t> stop_n{0};
  std::atomic<int64_t> test_dura_ns{0};
  plugins::WsMonitors monitors_;
  mutable std::mutex mu_;  // guards the fields below
  std::string url;
  platform::net::PeerScope url_peers_ = platform::net::PeerScope::kAny;
  WsLoadStopScheduler stop_scheduler_;
  uint64_t next_key_ = 0;
  std::map<uint64_t, std::unique_ptr<WsLoadClient>> clients_;
};

inline utils::Result<utils::ObjectRef> CreateProjWsCltTestPlugFunc(const utils::VariantList& args) {
  return plugins::MakePlugin<ProjWsCltTestPlug>(args);
}

}  // namespace plgnet
