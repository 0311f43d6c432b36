#include "plugins/core/core_notify_plugin.h"

#include <utility>

#include "foundation/core/locked_field.h"
#include "foundation/log/logger.h"
#include "foundation/text/date_helpers.h"
#include "foundation/text/variant_convert.h"
#include "foundation/variant/sprintf.h"
#include "host/facts/app_identity.h"
#include "host/placeholders/placeholders.h"
#include "host/plugs/plug_registry.h"
#include "http/http_reply.h"
#include "plugins/common/record_page.h"
#include "runtime/timers/default_time_wheel.h"

namespace plugins {

using utils::Variant;
using wrapper::SuperValue;

namespace {

// "[<now>]" followed by text: how the notifier keeps its last exchanges.
std::string Stamped(const std::string& text) { return "[" + utils::NowString() + "]" + text; }

constexpr std::string_view kNotifyReplyKey = "reply";
constexpr std::string_view kNotifyTopicKey = "topic";
constexpr std::string_view kMonitorPlgKey = "monitor-plg";
constexpr std::string_view kMonitorPlgQryTypeKey = "monitor-plg-qrytype";

// Stores a present text member of conf into field; true when it changed.
bool TakeText(const SuperValue& conf, std::string_view key, std::string& field) {
  const SuperValue v = conf.ValueByName(key);
  if (!v || v.String() == field) return false;
  field = v.String();
  return true;
}

}  // namespace

std::string NotifyCore::ReplyTopic() const { return utils::ReadLocked(mu_, replyTopic); }

std::string NotifyCore::NotifyTopic() const { return utils::ReadLocked(mu_, notifyTopic); }

std::string NotifyCore::LastSend() const { return utils::ReadLocked(mu_, lastSend); }

std::string NotifyCore::LastReply() const { return utils::ReadLocked(mu_, lastReply); }

std::vector<utils::KeySetting> NotifyCore::Keys() {
  return {{std::string(kInputKey), utils::SettingKind::kChannel},
          {std::string(kNotifyReplyKey), utils::SettingKind::kText},
          {std::string(kNotifyTopicKey), utils::SettingKind::kText}};
}

bool NotifyCore::ReloadChannel(const utils::ObjectRef& owner, const SuperValue& conf) {
  ex->ConfigOwnerPlug(owner);
  ex->ReloadConf(conf.ValueByName(kInputKey));
  return ex->ConfIsChanged();
}

bool NotifyCore::ReloadTopics(const std::string& id, const SuperValue& conf, utils::SubscribeCallback on_reply) {
  bool reply_changed, topic_changed;
  std::string reply;
  {
    std::lock_guard lock(mu_);
    reply_changed = TakeText(conf, kNotifyReplyKey, replyTopic);
    topic_changed = TakeText(conf, kNotifyTopicKey, notifyTopic);
    reply = replyTopic;
  }
  if (reply.empty()) {
    if (reply_changed) ex->UnSubscribePre();
  } else if (utils::Error err = ex->Subscribe(plgbase::ReplacePlaceholder(reply), std::move(on_reply))) {
    // The channel keeps one subscription, so this moves it only when the topic or the target
    // changed; the reply topic follows a target that a configuration moved.
    utils::AppLog()->WarnTypef(id, "reply subscribe failed: %s", err.Text());
  }
  return reply_changed || topic_changed;
}

void NotifyCore::SendNotice(const std::string& id, uint32_t dna) {
  const std::string topic = plgbase::ReplacePlaceholder(NotifyTopic());
  if (topic.empty()) return;
  ex->SendTopic(topic, [&](SuperValue& notice) {
    notice.SetKeyString("plugid", id);
    notice.SetKeyInt("dna", dna);
    notice.SetKeyInt("cnt", ++notifycnt);
    notice.SetKeyString("uuid", PrjConf::AppUUID());
    const std::string sent = Stamped(notice.AsJSONBytes(true));
    std::lock_guard lock(mu_);
    lastSend = sent;
  });
}

void NotifyCore::OnReply(const std::string& id, uint32_t dna, const Variant& data) {
  if (data.kind() != Variant::Kind::Tree) return;
  const SuperValue reply = SuperValue::FromVariant(data);
  const std::string text = reply.AsJSONBytes(true);
  {
    std::lock_guard lock(mu_);
    lastReply = Stamped(text);
  }
  if (static_cast<uint32_t>(reply.AsInt64("dna", -1)) != dna) return;
  SetAnswered(true);
  utils::AppLog()->InfoTypef(id, "响应OK:%s", text);
}

// The reply callback of notifier plug-in plug (of type P): its OnReply, while it lives.
template <class P>
utils::SubscribeCallback ReplyCallback(P& plug) {
  return [weak = plug.weak_from_this()](const Variant&, const std::string&, const Variant&, const Variant& data,
                                        const Variant&, bool*) {
    if (auto self = std::dynamic_pointer_cast<P>(weak.lock())) self->OnReply(data);
    return true;
  };
}

}  // namespace plugins

namespace plgcore {

using utils::Variant;
using wrapper::SuperValue;

ProjNotifyPlug::~ProjNotifyPlug() {
  if (timer) timer->Close();
}

void ProjNotifyPlug::ConfigWheel(utils::TimeWheelRef wheel) {
  utils::WriteLocked(mu_, wheel_, std::move(wheel));
}

void ProjNotifyPlug::OnReply(const Variant& data) { core_.OnReply(GetPlugID(), CheckDNA(), data); }

std::vector<utils::KeySetting> ProjNotifyPlug::Keys() {
  return utils::KeysOf({plugins::NotifyCore::Keys(),
                        {{std::string(plugins::kMonitorPlgKey), utils::SettingKind::kTargetId},
                         {std::string(plugins::kMonitorPlgQryTypeKey), utils::SettingKind::kInteger}}});
}

utils::Error ProjNotifyPlug::ReloadConf(const SuperValue& conf) {
  bool changed = core_.ReloadChannel(shared_from_this(), conf);
  std::shared_ptr<utils::Timer> made;
  utils::TimeWheelRef wheel;
  {
    std::lock_guard lock(mu_);
    if (!timer) {
      made = timer = std::make_shared<utils::Timer>();
      wheel = wheel_ ? wheel_ : utils::DefaultTW();
    }
    changed |= plugins::TakeText(conf, plugins::kMonitorPlgKey, monitorPlgId);
    if (const SuperValue t = conf.ValueByName(plugins::kMonitorPlgQryTypeKey); t && t.Int() != monitorPlgQryType) {
      monitorPlgQryType = t.Int();
      changed = true;
    }
  }
  if (made) {
    made->object_dna = utils::NextObjectDNA();
    std::weak_ptr<utils::Object> weak = weak_from_this();
    made->OnTimer = [weak](const Variant&) {
      if (auto self = std::dynamic_pointer_cast<ProjNotifyPlug>(weak.lock())) self->OnTimerStep();
    };
    made->ConfigWheel(wheel);
    made->ConfigInterval(kInterval, 0);
    // The first step comes at the wheel's next slot, in the timer's own group, so that the host
    // is announced right after its first configuration rather than one interval later.
    const utils::Duration next = wheel->RollTime();
    wheel->AddTaskAfterInterval(utils::Sprintf("timer_%d", made->object_dna), next, next, [weak] {
      if (auto self = std::dynamic_pointer_cast<ProjNotifyPlug>(weak.lock())) self->OnTimerStep();
      return false;
    });
  }
  changed |= core_.ReloadTopics(GetPlugID(), conf, plugins::ReplyCallback(*this));
  if (changed) {
    utils::AppLog()->DebugTypef(GetPlugID(), "changed");
    core_.SetAnswered(false);
  }
  return {};
}

void ProjNotifyPlug::OnTimerStep() {
  if (IsRelease()) return;
  checkMonitorPlg();
  if (!core_.Answered()) core_.SendNotice(GetPlugID(), CheckDNA());
}

void ProjNotifyPlug::checkMonitorPlg() {
  std::string id;
  int32_t type;
  {
    std::lock_guard lock(mu_);
    id = monitorPlgId;
    type = monitorPlgQryType;
  }
  if (id.empty()) return;
  const utils::ObjectRef watched = plgbase::FindPluginByID(id);
  auto* query = utils::As<utils::IGetValue>(watched);
  if (query == nullptr) return;
  const Variant answer = query->GetValue(type, {});
  if (utils::GetBoolValue(answer, false)) core_.SetAnswered(true);
  std::lock_guard lock(mu_);
  monitorPlgLastQry = plugins::Stamped(answer.String());
}

utils::Result<Variant> ProjNotifyPlug::OnObjectNotify(const Variant&, int code, const Variant& data) {
  return plugins::HandleNotify(
      code, data, [this](const SuperValue& conf) { return ReloadConf(conf); },
      [this] {
        std::shared_ptr<utils::Timer> t;
        {
          std::lock_guard lock(mu_);
          t = timer;
        }
        if (t) t->Close();
        core_.Release();
        Release();
      });
}

plgnet::HttpFaceResult ProjNotifyPlug::OnHttpStatus(plgnet::PlgHttpRec& rec) {
  const int32_t type = rec.QryAsInt("type", 0);
  if (type == 99) {
    std::string monitor;
    {
      std::lock_guard lock(mu_);
      monitor = utils::Sprintf("id:%s, type:%d, last:%s", monitorPlgId, monitorPlgQryType, monitorPlgLastQry);
    }
    SuperValue record = SuperValue::NewObject();
    record.SetKeyString("ex", core_.Channel()->StatusString());
    record.SetKeyInt("plugDNA", CheckDNA());
    record.SetKeyInt("replyOkFlag", core_.Answered() ? 1 : 0);
    record.SetKeyString("notifyTopic", core_.NotifyTopic());
    record.SetKeyInt("notify-n", core_.NotifyCount());
    record.SetKeyString("lastSend", core_.LastSend());
    record.SetKeyString("lastReply", core_.LastReply());
    record.SetKeyString("monitor-plg", monitor);
    record.SetKeyString("now", utils::NowString());
    plugins::WriteRecordPage(rec, record);
  } else if (type == 1) {
    core_.SetAnswered(false);
    rec.ResponseJSONValues("code", 0, "replyflag", 0);
  } else {
    PrjHttpUtils::ResponseBodyHtml(
        rec.RespW, PrjHttpUtils::StatusPageLinks(GetPlugID(), {{"type=99", "status"}, {"type=1", "reset2notify"}}));
  }
  return {};
}

}  // namespace plgcore

namespace core {

using utils::Variant;
using wrapper::SuperValue;

void ProjNotifyPlug::ConfigWheel(utils::TimeWheelRef wheel) {
  utils::WriteLocked(mu_, wheel_, std::move(wheel));
}

void ProjNotifyPlug::OnReply(const Variant& data) { core_.OnReply(PlugID(), CheckDNA(), data); }

utils::Error ProjNotifyPlug::ReloadConf(const SuperValue& conf) {
  bool changed = core_.ReloadChannel(shared_from_this(), conf);
  changed |= core_.ReloadTopics(PlugID(), conf, plugins::ReplyCallback(*this));
  if (changed) utils::AppLog()->DebugTypef(PlugID(), "changed");
  if (core_.NotifyTopic().empty()) return {};
  core_.SetAnswered(false);
  const int64_t carried = ++dna;
  utils::TimeWheelRef wheel;
  {
    std::lock_guard lock(mu_);
    wheel = wheel_ ? wheel_ : utils::DefaultTW();
  }
  std::weak_ptr<utils::Object> weak = weak_from_this();
  wheel->AddTaskAfterInterval(utils::Sprintf("%s-%d", PlugID(), CheckDNA()), kFirstDelay, kInterval, [weak, carried] {
    auto self = std::dynamic_pointer_cast<ProjNotifyPlug>(weak.lock());
    return self && self->OnTaskRun(carried);
  });
  return {};
}

bool ProjNotifyPlug::OnTaskRun(int64_t carried) {
  if (IsRelease()) return false;
  core_.SendNotice(PlugID(), CheckDNA());
  return !core_.ReplyTopic().empty() && !core_.Answered() && carried == dna.load();
}

utils::Result<Variant> ProjNotifyPlug::OnObjectNotify(const Variant&, int code, const Variant& data) {
  return plugins::HandleNotify(
      code, data, [this](const SuperValue& conf) { return ReloadConf(conf); },
      [this] {
        core_.Release();
        SetReleaseFlag(kReleased);
        utils::TimeWheelRef wheel;
        {
          std::lock_guard lock(mu_);
          wheel = wheel_;
        }
        // The task of the last configuration, off the wheel now rather than at its next run.
        utils::RemoveTask(utils::Sprintf("%s-%d", PlugID(), CheckDNA()), wheel);
      });
}

}  // namespace core
