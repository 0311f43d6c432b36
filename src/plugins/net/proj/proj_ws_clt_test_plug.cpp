#include "plugins/net/proj/proj_ws_clt_test_plug.h"

#include <algorithm>
#include <chrono>
#include <utility>
#include <vector>

#include "foundation/config/config_duration.h"
#include "foundation/core/locked_field.h"
#include "foundation/log/logger.h"
#include "foundation/text/date_helpers.h"
#include "foundation/text/random.h"
#include "foundation/variant/sprintf.h"
#include "host/plugs/item_policy.h"
#include "plugins/common/record_page.h"
#include "runtime/timers/default_time_wheel.h"

namespace plgnet {

using utils::Error;
using utils::Variant;
using wrapper::SuperValue;

namespace {

constexpr int kTopicDigits = 24;
// Longer runs than about 31 years would overflow the duration arithmetic.

constexpr std::string_view kLoadUrlKey = "url";
constexpr std::string_view kLoadDoKey = "do";
// The keys of a run ("do"), and of the do face's body.
constexpr std::string_view kLoadClientNKey = "client-n";
constexpr std::string_view kLoadTopicNKey = "topic-n";
constexpr std::string_view kLoadDataNKey = "data-n";
constexpr std::string_view kLoadSecsKey = "secs";
constexpr std::string_view kLoadSleepMsKey = "sleepms";

WsLoadRun RunOf(const SuperValue& v) {
  WsLoadRun run;
  run.url = v.AsString(kLoadUrlKey);
  run.peers = plgbase::PeerScopeOfThisLoad();
  run.client_n = v.AsInt(kLoadClientNKey, run.client_n);
  run.topic_n = v.AsInt(kLoadTopicNKey, run.topic_n);
  run.data_n = v.AsInt(kLoadDataNKey, run.data_n);
  run.secs = v.AsInt64(kLoadSecsKey, run.secs);
  run.sleepms = v.AsInt64(kLoadSleepMsKey, run.sleepms);
  return run;
}

// The clients that every load tester of the process runs: kMaxClients bounds them together, so
// that many testers (the outside doors may create as many as their budget allows) cannot
// multiply the bound.
std::atomic<int32_t> all_clients{0};

// Reserves n of the process's clients; false (nothing reserved) when they would pass max.
bool ReserveClients(int32_t n, int32_t max, int32_t& running) {
  running = all_clients.load();
  do {
    if (running + static_cast<int64_t>(n) > max) return false;
  } while (!all_clients.compare_exchange_weak(running, running + n));
  return true;
}

// The keys of a run below prefix ("do.").
std::vector<utils::KeySetting> RunKeys(const std::string& prefix) {
  return {{prefix + std::string(kLoadUrlKey), utils::SettingKind::kText},
          {prefix + std::string(kLoadClientNKey), utils::SettingKind::kInteger},
          {prefix + std::string(kLoadTopicNKey), utils::SettingKind::kInteger},
          {prefix + std::string(kLoadDataNKey), utils::SettingKind::kInteger},
          {prefix + std::string(kLoadSecsKey), utils::SettingKind::kSeconds},
          {prefix + std::string(kLoadSleepMsKey), utils::SettingKind::kInteger}};
}

}  // namespace

ProjWsCltTestPlug::~ProjWsCltTestPlug() { StopAll(); }

void ProjWsCltTestPlug::ConfigStopScheduler(WsLoadStopScheduler scheduler) {
  utils::WriteLocked(mu_, stop_scheduler_, std::move(scheduler));
}

size_t ProjWsCltTestPlug::Running() const {
  std::lock_guard lock(mu_);
  return clients_.size();
}

std::vector<utils::KeySetting> ProjWsCltTestPlug::Keys() {
  return utils::KeysOf({{{std::string(kLoadUrlKey), utils::SettingKind::kText}, {std::string(kLoadDoKey), utils::SettingKind::kObject}},
                        RunKeys(std::string(kLoadDoKey) + ".")});
}

Error ProjWsCltTestPlug::ReloadConf(const SuperValue& conf) {
  monitors_.Register();
  if (const std::string u = conf.AsString(kLoadUrlKey); !u.empty()) {
    std::lock_guard lock(mu_);
    url = u;
    url_peers_ = plgbase::PeerScopeOfThisLoad();
  }
  if (const SuperValue run = conf.ValueByName(kLoadDoKey); run.IsObject()) return StartRun(RunOf(run));
  return {};
}

Error ProjWsCltTestPlug::StartRun(WsLoadRun run) {
  if (IsRelease()) return Error::New("released: no further runs");
  if (run.url.empty()) {
    std::lock_guard lock(mu_);
    run.url = url;
    // The configured URL within its own peers and those of the run's load: a remote manager's
    // run reaches no address of this machine through the operator's URL.
    if (url_peers_ == platform::net::PeerScope::kOtherHostsOnly) run.peers = url_peers_;
  }
  if (run.url.empty()) return Error::New("缺少url");
  // A run makes two threads per client and a text of data-n bytes per message: both are bounded
  // so that no configuration or request can exhaust the host.
  if (run.topic_n < 1) return Error::New("topic-n must be at least 1");
  if (run.data_n < 0 || run.data_n > kMaxDataN) {
    return Error::New(utils::Sprintf("data-n must be from 0 to %d", kMaxDataN));
  }
  const int32_t clients = std::max<int32_t>(0, run.client_n);
  run.secs = std::max<int64_t>(0, utils::CheckConfigDuration(run.secs, utils::Second, "secs", GetPlugID()));
  test_dura_ns = std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::seconds(run.secs)).count();
  auto topics = std::make_shared<std::vector<std::string>>();
  for (int32_t i = 0; i < run.topic_n; ++i) topics->push_back(utils::RandHexString(kTopicDigits));

  std::weak_ptr<ProjWsCltTestPlug> weak = std::static_pointer_cast<ProjWsCltTestPlug>(shared_from_this());
  WsLoadPlan plan;
  plan.url = run.url;
  plan.peers = run.peers;
  plan.topics = std::move(topics);
  plan.data_n = run.data_n;
  plan.pause = utils::ConfigDuration(run.sleepms, utils::Millisecond, "sleepms", GetPlugID());
  plan.on_connect = [weak](zuknet::WsHttpClt&) {
    if (const auto self = weak.lock()) ++self->online_n;
  };
  plan.on_dis = [weak](zuknet::WsClient&) {
    if (const auto self = weak.lock()) --self->online_n;
  };
  std::vector<uint64_t> keys;
  WsLoadStopScheduler scheduler;
  {
    std::lock_guard lock(mu_);
    int32_t running = 0;
    if (!ReserveClients(clients, kMaxClients, running)) {
      return Error::New(utils::Sprintf("client-n %d: at most %d clients may run at once, %d run now", clients,
                                       kMaxClients, running));
    }
    for (int32_t i = 0; i < clients; ++i) {
      const uint64_t key = ++next_key_;
      clients_.emplace(key, std::make_unique<WsLoadClient>(plan, monitors_));
      ++start_n;
      keys.push_back(key);
    }
    scheduler = stop_scheduler_;
  }
  const Variant taskId(GetPlugID() + "_test_stop");
  for (const uint64_t key : keys) {
    auto stop = [weak, key] {
      if (const auto self = weak.lock()) self->StopClient(key);
    };
    if (scheduler) {
      scheduler(taskId, std::chrono::seconds(run.secs), std::move(stop));
    } else {
      utils::AfterExecute(taskId, std::chrono::seconds(run.secs), std::move(stop));
    }
  }
  return {};
}

void ProjWsCltTestPlug::StopClient(uint64_t key) {
  std::unique_ptr<WsLoadClient> client;
  {
    std::lock_guard lock(mu_);
    const auto it = clients_.find(key);
    if (it == clients_.end()) return;  // stopped already (release)
    client = std::move(it->second);
    clients_.erase(it);
  }
  --all_clients;
  ++stop_n;
  client->Stop();  // outside the lock: its disconnect hook counts on this plug-in
}

void ProjWsCltTestPlug::StopAll() {
  std::map<uint64_t, std::unique_ptr<WsLoadClient>> clients;
  {
    std::lock_guard lock(mu_);
    clients.swap(clients_);
  }
  all_clients -= static_cast<int32_t>(clients.size());
  for (auto& [key, client] : clients) {
    ++stop_n;
    client->Stop();
  }
}

utils::Result<Variant> ProjWsCltTestPlug::OnObjectNotify(const Variant&, int code, const Variant& data) {
  return plugins::HandleNotify(
      code, data, [this](const SuperValue& conf) { return ReloadConf(conf); },
      [this] {
        Release();
        StopAll();
        monitors_.Unregister();
      });
}

HttpFaceResult ProjWsCltTestPlug::OnHttpStatus(PlgHttpRec& rec) {
  SuperValue record = SuperValue::NewObject();
  record.SetKeyString("send-info", plugins::WsMonitors::SpeedText(*monitors_.send));
  record.SetKeyString("recv-info", plugins::WsMonitors::SpeedText(*monitors_.recv));
  record.SetKeyInt("online-n", OnlineN());
  record.SetKeyInt("start-n", StartN());
  record.SetKeyInt("stop-n", StopN());
  record.SetKeyString("dura", utils::DurationStr(std::chrono::nanoseconds(test_dura_ns.load())));
  plugins::WriteRecordPage(rec, record);
  return {};
}

HttpFaceResult ProjWsCltTestPlug::OnHttpDo(PlgHttpRec& rec) {
  if (rec.QryAsInt("action", 0) != 1) {
    SuperValue help = SuperValue::NewObject();
    help.SetKeyString("action-1", "开始测试(url, client-n, topic-n, data-n, secs, sleepms)");
    plugins::WriteRecordPage(rec, help);
    return {};
  }
  WsLoadRun run;
  run.url = rec.QryAsStringEx("url", "", false);
  run.client_n = rec.QryAsInt("client-n", run.client_n);
  run.topic_n = rec.QryAsInt("topic-n", run.topic_n);
  run.data_n = rec.QryAsInt("data-n", run.data_n);
  run.secs = rec.QryAsInt64("secs", run.secs);
  run.sleepms = rec.QryAsInt64("sleepms", run.sleepms);
  // The answer is the same whether the run could start or not; a refusal is logged.
  if (Error err = StartRun(std::move(run))) utils::AppLog()->WarnTypef(GetPlugID(), "%s", err.Text());
  rec.ResponseJSONValues("code", 0, "msg", "测试开始", "t", utils::NowString());
  return {};
}

}  // namespace plgnet
