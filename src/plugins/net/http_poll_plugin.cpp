#include "plugins/net/http_poll_plugin.h"

#include "foundation/core/locked_field.h"
#include "foundation/text/date_helpers.h"
#include "host/placeholders/placeholders.h"
#include "host/plugs/item_policy.h"
#include "host/plugs/secret_mask.h"
#include "http/outgoing_http.h"
#include "plugins/common/plugin_support.h"
#include "plugins/common/record_page.h"
#include "plugins/common/timed_io_step.h"
#include "runtime/timers/default_time_wheel.h"

namespace plgnet {

using utils::Error;
using utils::Variant;
using wrapper::SuperValue;

std::vector<utils::KeySetting> HttpPollPlugin::Keys() {
  return {{std::string(kUrlKey), utils::SettingKind::kText}, {std::string(kForceReloadKey), utils::SettingKind::kInteger}};
}

Error HttpPollPlugin::ReloadConf(const SuperValue& conf) {
  if (const std::string url = conf.AsString(kUrlKey); !url.empty()) {
    const std::string expanded = plgbase::ReplacePlaceholderForFileName(url);
    std::lock_guard lock(mu_);
    url_ = expanded;
    url_peers_ = plgbase::PeerScopeOfThisLoad();
    if (expanded != lastRequestURL_) request_succ_n_.store(0);
  }
  if (conf.AsInt64(kForceReloadKey, 0) == 1) request_succ_n_.store(0);
  uint32_t idle = 0;
  if (!IsRelease() && startflag_.compare_exchange_strong(idle, 1)) {
    std::weak_ptr<HttpPollPlugin> weak = std::static_pointer_cast<HttpPollPlugin>(shared_from_this());
    auto run = [weak] {
      const auto self = weak.lock();
      return self != nullptr && self->PollStep();
    };
    const Variant taskId = PollTaskId();
    if (scheduler_) {
      scheduler_(taskId, kPollPeriod, std::move(run));
    } else {
      // The fetch blocks for as long as its peer makes it wait: it runs off the wheel's workers.
      auto stepper = plugins::OffTimerStep::Make(std::move(run));
      {
        std::lock_guard lock(mu_);
        stepper_ = stepper;
      }
      utils::AddTaskFxiedInterval(taskId, kPollPeriod, stepper->TimerTask());
    }
  }
  return {};
}

Variant HttpPollPlugin::PollTaskId() { return Variant(GetPlugID() + "_http_poll_" + std::to_string(CheckDNA())); }

bool HttpPollPlugin::PollStep() {
  if (startflag_.load() != 1) return false;
  std::string url;
  platform::net::PeerScope peers;
  {
    std::lock_guard lock(mu_);
    last_request_task_t_ = utils::Time::Now();
    url = plgbase::ReplacePlaceholderForFileName(url_);
    peers = url_peers_;
    if (url != lastRequestURL_) request_succ_n_.store(0);
  }
  if (request_succ_n_.load() == 0) Request(url, peers);
  return startflag_.load() == 1;
}

utils::Result<Variant> HttpPollPlugin::OnObjectNotify(const Variant&, int code, const Variant& data) {
  return plugins::HandleNotify(
      code, data, [this](const SuperValue& conf) { return ReloadConf(conf); },
      [this] {
        startflag_.store(0);
        Release();
        std::shared_ptr<plugins::OffTimerStep> stepper;
        {
          std::lock_guard lock(mu_);
          stepper.swap(stepper_);
        }
        // A fetch in flight ends within its own time-outs: the release waits for it that long.
        // Then the task goes off the wheel now, not at the next ten-second mark; a fetch that
        // outlasted them is left to the task's next due call, which joins it.
        if (stepper && stepper->Stop(PrjHttpClt::SharedClientHopTimeout())) utils::RemoveTask(PollTaskId());
      });
}

void HttpPollPlugin::StoreResp(std::string text) {
  std::lock_guard lock(mu_);
  last_resp_ = std::move(text);
  last_resp_t_ = utils::Time::Now();
}

void HttpPollPlugin::Succeeded(const std::string& url, bool count) {
  std::lock_guard lock(mu_);
  if (count) ++request_succ_n_;
  lastRequestURL_ = url;
}

std::string HttpPollPlugin::LastRequestURL() const { return utils::ReadLocked(mu_, lastRequestURL_); }

SuperValue HttpPollPlugin::StatusRecord() const {
  SuperValue record = SuperValue::NewObject();
  {
    std::lock_guard lock(mu_);
    record.SetKeyInt("request_succ_n", request_succ_n_.load());
    record.SetKeyInt("startflag", startflag_.load());
    record.SetKeyString("last_request_task_t", utils::DateTimeString2(last_request_task_t_));
    record.SetKeyString("last_resp", last_resp_);
    record.SetKeyString("last-resp-t", utils::DateTimeString2(last_resp_t_));
  }
  AddStatus(record);
  return record;
}

HttpFaceResult HttpPollPlugin::OnHttpStatus(PlgHttpRec& rec) {
  plugins::WriteRecordPage(rec, StatusRecord());
  return {};
}

}  // namespace plgnet
