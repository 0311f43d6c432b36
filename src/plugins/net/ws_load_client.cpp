#include "plugins/net/ws_load_client.h"

#include <chrono>
#include <utility>

#include "foundation/logger.h"
#include "foundation/random.h"
#include "foundation/variant.h"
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

WsLoadClient::WsLoadClient(const WsLoadSpec& spec, const plugins::WsMonitors& monitors) {
  auto clt = zuknet::NewWsHttpClt(spec.url, "");
  clt->ConfigMonitor(monitors.send, monitors.recv);
  if (spec.on_connect) clt->OnConnectedFunc.Set(spec.on_connect);
  if (spec.on_dis) clt->ConfigWsOnDis(spec.on_dis);
  run_ = std::make_unique<plugins::WsClientRun>(std::move(clt));
  utils::Error err;
  publisher_ = utils::Thread::Start("ws-load", [this, spec] { Publish(spec); }, utils::kDefaultThreadStack, &err);
  if (err) utils::AppLog()->Warnf("%s", err.Text());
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

void WsLoadClient::Publish(const WsLoadSpec& spec) {
  const auto& clt = run_->Client();
  clt->SubScribleTopic(PickTopic(*spec.topics));
  while (!clt->GetTerminated() && Wait(utils::Duration(0))) {
    wrapper::SuperValue msg = wrapper::SuperValue::NewObject();
    msg.SetKeyString("text", utils::RandKeyString(spec.data_n));
    msg.SetKeyInt("t", UnixSeconds());
    (void)clt->innerPublishMessage(PickTopic(*spec.topics), utils::Variant(msg));
    if (!Wait(spec.pause)) return;
  }
}

}  // namespace plgnet
