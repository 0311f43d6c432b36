#include "plugins/net/proj/proj_ws_cmd_clt_plug.h"

#include <utility>
#include <vector>

#include "foundation/core/locked_field.h"
#include "foundation/log/logger.h"
#include "host/bases/plgbasev0_funcs.h"
#include "host/plugs/item_policy.h"
#include "host/plugs/plug_items.h"
#include "plugins/common/record_page.h"
#include "plugins/net/older_ws_client.h"
#include "plugins/net/ws_publish.h"

namespace net {

using utils::Error;
using utils::Variant;
using wrapper::SuperValue;

ProjWsCmdCltPlug::ProjWsCmdCltPlug() = default;

void ProjWsCmdCltPlug::SetPlugID(const std::string& id) { utils::WriteLocked(mu_, plugId, id); }

std::string ProjWsCmdCltPlug::PlugId() const { return utils::ReadLocked(mu_, plugId); }

std::shared_ptr<zuknet::WsHttpClt> ProjWsCmdCltPlug::Client() const {
  std::lock_guard lock(mu_);
  return run_ == nullptr ? nullptr : run_->Client();
}

std::string ProjWsCmdCltPlug::Topic() const { return utils::ReadLocked(mu_, topic); }

std::vector<utils::KeySetting> ProjWsCmdCltPlug::Keys() {
  return {{std::string(kUrlKey), utils::SettingKind::kText}, {std::string(kTopicKey), utils::SettingKind::kText}, {std::string(kAllowTypesKey), utils::SettingKind::kText}};
}

Error ProjWsCmdCltPlug::ReloadConf(const SuperValue& conf) {
  if (released_) return {};  // a released receiver starts no client again
  monitors_.Register();
  const std::string url = conf.AsString(kUrlKey);
  std::string newTopic = conf.AsString(kTopicKey);
  if (!newTopic.empty()) newTopic = plgbasev0::Funcs().ReplacePlaceholderForFileNameFunc(newTopic);
  std::unique_ptr<plugins::WsClientRun> old;  // stopped once the lock is given up
  std::lock_guard lock(mu_);
  if (!url.empty() && (!conf_ || url != conf_.AsString(kUrlKey))) {
    old = std::move(run_);
    if (!newTopic.empty()) topic = newTopic;
    std::weak_ptr<ProjWsCmdCltPlug> weak = std::static_pointer_cast<ProjWsCmdCltPlug>(shared_from_this());
    run_ = StartOlderWsClient(
        url, plgbase::PeerScopeOfThisLoad(), plugId,
        [weak](zuknet::WsHttpClt&, const std::string& t, const Variant& payload) {
          if (const auto self = weak.lock()) self->OnRecv(t, payload);
        },
        monitors_, topic);
  } else {
    if (run_ == nullptr) return Error::New("请先指定URL进行创建WS连接");
    if (!newTopic.empty() && newTopic != topic) {
      topic = newTopic;
      run_->Client()->SubScribleTopic(topic);  // the previous command topic stays subscribed
    }
    if (topic.empty()) return Error::New("请指定要订阅的主题");
  }
  conf_ = conf;
  if (conf.Exists(kAllowTypesKey)) allowed_types_ = plgbase::ParseTypeList(conf.AsString(kAllowTypesKey));
  return {};
}

utils::Result<Variant> ProjWsCmdCltPlug::OnObjectNotify(const Variant&, int code, const Variant& data) {
  return plugins::HandleNotify(
      code, data, [this](const SuperValue& conf) { return ReloadConf(conf); },
      [this] {
        released_ = true;
        std::unique_ptr<plugins::WsClientRun> run;
        {
          std::lock_guard lock(mu_);
          run = std::move(run_);
        }
        if (run != nullptr) run->Stop();  // let go when a command of its own releases the receiver
        monitors_.Unregister();
      });
}

Error ProjWsCmdCltPlug::SendKVs(const std::string& t, const utils::VariantList& values) {
  return plugins::PublishKVs(Client().get(), t, values);
}

void ProjWsCmdCltPlug::OnRecv(const std::string& t, const Variant& payload) {
  const std::string id = PlugId();
  utils::AppLog()->DebugTypef(id, "接收到[%s]命令:%v", t, payload);
  if (payload.kind() == Variant::Kind::Tree) {
    Process(SuperValue::FromVariant(payload));
  } else if (const auto* text = payload.Get<std::string>()) {
    auto [msg, err] = wrapper::NewSVFromBuf(*text);
    if (err) {
      utils::AppLog()->WarnTypef(id, "收到非法的命令数据, 非法的JSON格式");
      return;
    }
    Process(msg);
  } else {
    utils::AppLog()->WarnTypef(id, "收到非法的命令数据");
  }
}

void ProjWsCmdCltPlug::Process(SuperValue msg) {
  const std::string resp = msg.AsString("resp-topic");
  SuperValue items = msg.ValueByName("list");
  if (!items) {
    items = msg;
    if (msg.IsObject()) msg.RemoveKey("resp-topic");
  }
  std::vector<SuperValue> list;
  items.Range([&](std::string_view, const SuperValue& item) {
    list.push_back(item);
    return true;
  });
  plgbase::ItemSource source{plgbase::ItemOrigin::kWsRemoteCommand, nullptr};
  {
    std::lock_guard lock(mu_);
    source.allowed_types = allowed_types_;
  }
  plgbase::LoadItems(list, source,
                     [&](const utils::ObjectRef&, const SuperValue& item, int code, const Error& err) {
                       Answer(item, code, err, resp);
                       return true;
                     });
}

void ProjWsCmdCltPlug::Answer(const SuperValue& item, int code, const Error& failure,
                              const std::string& resp_topic) {
  const std::string id = PlugId();
  if (!failure) {
    utils::AppLog()->DebugTypef(id, "插件[%s], 数据:%s", item.AsString("id"), item.AsJSONBytes(false));
    return;
  }
  if (resp_topic.empty()) {
    utils::AppLog()->WarnTypef(id, "处理命令异常:%s", failure.Text());
    return;
  }
  if (Error err =
          SendKVs(resp_topic, {Variant("errcode"), Variant(code), Variant("msg"), Variant(failure.Text())})) {
    utils::AppLog()->WarnTypef(id, "响应异常:%s", err.Text());
  }
}

plgnet::HttpFaceResult ProjWsCmdCltPlug::OnHttpStatus(plgnet::PlgHttpRec& rec) {
  const auto clt = Client();
  plugins::WriteRecordPage(rec, OlderWsClientStatus(clt.get(), monitors_));
  return {};
}

}  // namespace net
