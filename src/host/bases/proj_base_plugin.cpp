#include "host/bases/proj_base_plugin.h"

#include "foundation/core/locked_field.h"
#include "foundation/log/logger.h"
#include "foundation/text/random.h"
#include "foundation/variant/sprintf.h"
#include "host/bases/plgbasev0_funcs.h"
#include "host/channels/channel_probe.h"

namespace plgbasev0 {

namespace {

utils::ObjectRef FindPlugin(const std::string& id) {
  const auto& find = Funcs().FindPluginByIDFunc;
  return find ? find(id) : nullptr;
}

utils::SubscribeCenterRef HubOf(const utils::ObjectRef& target) {
  const auto& get = Funcs().GetSubscribeFromValFunc;
  return get ? get(utils::Variant(target)) : nullptr;
}

}  // namespace

void ProjBasePlugin::SetPlugIDOnly(const std::string& id) { utils::WriteLocked(mu_, PlugId, id); }

void ProjBasePlugin::SetPlugID(const std::string& id) {
  SetPlugIDOnly(id);
  CheckDNA();
}

std::string ProjBasePlugin::PlugID() const { return utils::ReadLocked(mu_, PlugId); }

void ProjBasePlugin::SetReleaseFlag(int flag) {
  ReleaseFlag.store(flag);
  status_task_->SetReleased(flag == kReleased);
}

utils::Variant ProjBasePlugin::Self() const {
  return utils::Variant(std::const_pointer_cast<utils::Object>(weak_from_this().lock()));
}

utils::ObjectRef ProjBasePlugin::InputEx() const { return utils::ReadLocked(mu_, Input_ex).lock(); }

std::string ProjBasePlugin::InputExTopic() const { return utils::ReadLocked(mu_, input_ex_topic); }

std::string ProjBasePlugin::InputExSubId() const { return utils::ReadLocked(mu_, input_ex_subid); }

void ProjBasePlugin::CheckMakeInputExSubId(const utils::Variant& v) {
  std::lock_guard lock(mu_);
  if (input_ex_subid.empty()) input_ex_subid = utils::Sprintf("%s(%s)-%s", PlugId, v.TypeName(), utils::RandKeyString(8));
}

utils::SubscribeCallback ProjBasePlugin::Gate(utils::SubscribeCallback cb, uint64_t gen) {
  auto delivers = [weak = weak_from_this(), gen] {
    auto self = weak.lock();
    return self && static_cast<const ProjBasePlugin*>(self.get())->Delivers(gen);
  };
  return plgbase::GateCallback(std::move(delivers), std::move(cb));
}

ProjBasePlugin::InputPlace ProjBasePlugin::Input() const {
  std::lock_guard lock(mu_);
  return {Input_ex.lock(), input_ex_topic, input_ex_subid};
}

void ProjBasePlugin::UnsubscribeInput() {
  const InputPlace in = Input();
  if (!in.target || in.subid.empty()) return;
  ++input_gen_;
  if (auto hub = HubOf(in.target)) hub->UnsubscribeChannel(in.topic, utils::Variant(in.subid));
}

namespace {
std::string Member(std::string_view section, std::string_view member) {
  return std::string(section) + "." + std::string(member);
}
}  // namespace

std::vector<utils::KeySetting> ProjBasePlugin::BaseKeys() {
  return {{std::string(kInputKey), utils::SettingKind::kChannel}, {std::string(kStatusKey), utils::SettingKind::kChannel}};
}

utils::Error ProjBasePlugin::ReloadInputConf(const wrapper::SuperValue& conf, utils::SubscribeCallback cb) {
  CheckDNA();
  {
    std::lock_guard lock(mu_);
    if (input_ex_subid.empty()) input_ex_subid = PlugId + "_" + utils::RandKeyString(8);
  }
  bool changed = false;
  conf.CheckStrFunc(Member(kInputKey, "id"), [&](std::string_view id) {
    utils::ObjectRef found = FindPlugin(std::string(id));
    if (found == InputEx()) return;
    UnsubscribeInput();
    std::lock_guard lock(mu_);
    Input_ex = found;
    changed = true;
  });
  conf.CheckStrFunc(Member(kInputKey, "topic"), [&](std::string_view topic) {
    if (topic == InputExTopic()) return;
    UnsubscribeInput();
    std::lock_guard lock(mu_);
    input_ex_topic = topic;
    changed = true;
  });
  if (!changed) return {};
  const InputPlace in = Input();
  if (in.topic.empty() || !in.target) return {};
  if (!cb) {
    utils::AppLog()->WarnTypef(PlugID(), "订阅函数非SubscribeCallback");
    return {};
  }
  utils::TrySubscribeChannel(in.target, in.topic, utils::Variant(in.subid), Gate(std::move(cb), ++input_gen_));
  return {};
}

void ProjBasePlugin::ReleaseInput() {
  const InputPlace in = Input();
  if (in.subid.empty() || !in.target || in.topic.empty()) return;
  auto hub = HubOf(in.target);
  if (!hub) return;
  ++input_gen_;
  hub->UnsubscribeChannel(in.topic, utils::Variant(in.subid));
  std::lock_guard lock(mu_);
  input_ex_topic.clear();
  Input_ex.reset();
}

utils::Error ProjBasePlugin::ReloadStatusOConf(const wrapper::SuperValue& conf, const plgbase::StatusFuncs& fns) {
  conf.CheckExistsStrFunc(Member(kStatusKey, "templ"),
                          [&](std::string_view templ) { utils::WriteLocked(mu_, status_out_templ, templ); });
  conf.CheckStrFunc(Member(kStatusKey, "id"), [&](std::string_view id) {
    utils::ObjectRef found = FindPlugin(std::string(id));
    std::lock_guard lock(mu_);
    status_ex_id = id;
    status_ex = found;
  });
  conf.CheckStrFunc(Member(kStatusKey, "topic"),
                    [&](std::string_view topic) { utils::WriteLocked(mu_, status_ex_topic, topic); });
  conf.CheckExistsIntFunc(Member(kStatusKey, "interval"), [&](int64_t seconds) {
    status_task_->Apply(seconds, "plugin_" + std::to_string(CheckDNA()), fns);
  });
  return {};
}

ProjBasePlugin& ProjBasePlugin::ConfigStatusTaskScheduler(plgbase::FixedIntervalScheduler scheduler) {
  status_task_->ConfigScheduler(std::move(scheduler));
  return *this;
}

utils::ObjectRef ProjBasePlugin::StatusEx() const { return utils::ReadLocked(mu_, status_ex).lock(); }

std::string ProjBasePlugin::StatusExId() const { return utils::ReadLocked(mu_, status_ex_id); }

std::string ProjBasePlugin::StatusExTopic() const { return utils::ReadLocked(mu_, status_ex_topic); }

void ProjBasePlugin::SetStatusEx(const utils::ObjectRef& target) {
  utils::WriteLocked(mu_, status_ex, target);
}

std::string ProjBasePlugin::StatusOStatusString() const {
  const std::string id = StatusExId();
  if (id.empty()) return {};
  if (utils::ObjectRef target = StatusEx()) return utils::Sprintf("%s(%p)", id, utils::Variant(target));
  return utils::Sprintf("%s(nil)", id);
}

utils::ObjectRef ProjBasePlugin::StatusTarget() {
  if (utils::ObjectRef target = StatusEx()) return target;
  const std::string id = StatusExId();
  if (id.empty()) return nullptr;
  utils::ObjectRef found = FindPlugin(id);
  if (found) SetStatusEx(found);
  return found;
}

void ProjBasePlugin::SendStatus(const std::string& text) {
  if (plgbase::SendFit fit = plgbase::FitSend(StatusTarget(), plgbase::kDispatchFirst)) {
    fit.Send(StatusExTopic(), Self(), text, {});
  }
}

void ProjBasePlugin::SendStatusFunc(const plgbase::ReportFillFunc& fill) {
  plgbase::SendFit fit = plgbase::FitSend(StatusTarget(), plgbase::kDispatchFirst);
  if (!fit) return;
  wrapper::SuperValue record = wrapper::SuperValue::NewObject();
  std::string templ;
  {
    std::lock_guard lock(mu_);
    templ = status_out_templ;
  }
  // A template that does not parse leaves the record empty.
  if (!templ.empty()) (void)record.JsonParserFromByte(templ);
  if (fill) fill(record);
  fit.Send(StatusExTopic(), Self(), record, {});
}

}  // namespace plgbasev0
