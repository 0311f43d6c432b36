#include "plugins/net/ws_load_client.h"

#include <chrono>
#include <utility>

#include "foundation/log/logger.h"
#include "foundation/text/random.h"
#include "foundation/variant/variant.h"
#include "wrapper/super_value.h"

namespace plgnet {

namespace {

constexpr int kTopicDraw = 10000;

const std::string& PickTopic(const std::vector<std::string>& topics) {
  return topics[static_cast<size_t>(utils::RandIntn(kTopicDraw)) % topics.size()];
}

int64_t UnixSeconds() {
  return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
}

}  // namespace

WsLoadClient::WsLoadClient(const WsLoadPlan& plan, const plugins::WsMonitors& monitors) {
  auto clt = zuknet::NewWsHttpClt(plan.url, "", plan.peers);
  clt->ConfigMonitor(monitors.send, monitors.recv);
  if (plan.on_connect) clt->OnConnectedFunc.Set(plan.on_connect);
  if (plan.on_dis) clt->ConfigWsOnDis(plan.on_dis);
  run_ = std::make_unique<plugins::WsClientRun>(std::move(clt));
  if (const utils::Error err = publisher_.Start("ws-load", [this, plan] { Publish(plan); }))
    utils::AppLog()->Warnf("%s", err.Text());
}

void WsLoadClient::Stop() {
  run_->Stop();
  {
    std::lock_guard lock(mu_);
    stopping_ = true;
  }
  cv_.notify_all();
  if (publisher_.Joinable()) publisher_.Join();
}

bool WsLoadClient::Wait(utils::Duration d) {
  std::unique_lock lock(mu_);
  return !cv_.wait_for(lock, d, [this] { return stopping_; });
}

void WsLoadClient::Publish(const WsLoadPlan& plan) {
  const auto& clt = run_->Client();
  clt->SubScribleTopic(PickTopic(*plan.topics));
  while (!clt->GetTerminated() && Wait(utils::Duration(0))) {
    wrapper::SuperValue msg = wrapper::SuperValue::NewObject();
    msg.SetKeyString("text", utils::RandKeyString(plan.data_n));
    msg.SetKeyInt("t", UnixSeconds());
    (void)clt->innerPublishMessage(PickTopic(*plan.topics), utils::Variant(msg));
    if (!Wait(plan.pause)) return;
  }
}

}  // namespace plgnet
