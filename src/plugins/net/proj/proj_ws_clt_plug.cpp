#include "plugins/net/proj/proj_ws_clt_plug.h"

#include <utility>

#include "host/bases/plgbasev0_funcs.h"
#include "host/plugs/item_policy.h"
#include "plugins/common/record_page.h"
#include "plugins/net/older_ws_client.h"
#include "plugins/net/ws_publish.h"

namespace net {

using utils::Error;
using utils::Variant;
using wrapper::SuperValue;

std::shared_ptr<zuknet::WsHttpClt> ProjWsCltPlug::Client() const {
  std::lock_guard lock(mu_);
  return run_ == nullptr ? nullptr : run_->Client();
}

std::vector<utils::KeySetting> ProjWsCltPlug::Keys() {
  return {{std::string(kUrlKey), utils::SettingKind::kText}, {std::string(kTopicAddKey), utils::SettingKind::kText}, {std::string(kOutputKey), utils::SettingKind::kChannel}};
}

Error ProjWsCltPlug::ReloadConf(const SuperValue& conf) {
  if (IsRelease()) return {};  // a released client starts no client again
  monitors_.Register();
  const std::string url = conf.AsString(kUrlKey);
  const std::string topicAdd = conf.AsString(kTopicAddKey);
  std::unique_ptr<plugins::WsClientRun> old;  // stopped once the lock is given up
  std::shared_ptr<plgbase::InnerEx> out;
  {
    std::lock_guard lock(mu_);
    if (outputEx_ == nullptr) outputEx_ = plgbasev0::Funcs().NewInnerExFunc();
    if (!url.empty() && (!conf_ || url != conf_.AsString(kUrlKey))) {
      const std::string topics = run_ == nullptr ? "" : run_->Client()->GetSubscribleTopics();
      old = std::move(run_);
      std::weak_ptr<ProjWsCltPlug> weak = std::static_pointer_cast<ProjWsCltPlug>(shared_from_this());
      run_ = StartOlderWsClient(
          url, plgbase::PeerScopeOfThisLoad(), PlugID(),
          [weak](zuknet::WsHttpClt& clt, const std::string& topic, const Variant& payload) {
            if (const auto self = weak.lock()) self->OnRecv(clt, topic, payload);
          },
          monitors_, topics);
    }
    if (!topicAdd.empty()) {
      if (run_ == nullptr) return Error::New("请先指定URL进行创建WS连接");
      run_->Client()->SubScribleTopic(topicAdd);
    }
    conf_ = conf;
    out = outputEx_;
  }
  out->ReloadConf(conf.ValueByName(kOutputKey));
  return {};
}

void ProjWsCltPlug::OnRecv(zuknet::WsHttpClt& clt, const std::string& topic, const Variant& payload) {
  std::shared_ptr<plgbase::InnerEx> out;
  {
    std::lock_guard lock(mu_);
    out = outputEx_;
  }
  if (out != nullptr) out->DispatchData(topic, Variant(clt.shared_from_this()), payload, Self());
}

utils::Result<Variant> ProjWsCltPlug::OnObjectNotify(const Variant&, int code, const Variant& data) {
  return plugins::HandleNotify(
      code, data, [this](const SuperValue& conf) { return ReloadConf(conf); },
      [this] {
        SetReleaseFlag(kReleased);
        std::unique_ptr<plugins::WsClientRun> run;
        std::shared_ptr<plgbase::InnerEx> out;
        {
          std::lock_guard lock(mu_);
          run = std::move(run_);
          out = outputEx_;
        }
        if (run != nullptr) run->Stop();
        if (out != nullptr) out->Release();
        monitors_.Unregister();
      });
}

Error ProjWsCltPlug::SendKVs(const std::string& topic, const utils::VariantList& values) {
  return plugins::PublishKVs(Client().get(), topic, values);
}

plgnet::HttpFaceResult ProjWsCltPlug::OnHttpStatus(plgnet::PlgHttpRec& rec) {
  const auto clt = Client();
  plugins::WriteRecordPage(rec, OlderWsClientStatus(clt.get(), monitors_));
  return {};
}

}  // namespace net
