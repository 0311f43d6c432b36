#include "host/channels/inner_ex.h"

#include "foundation/core/locked_field.h"
#include "foundation/variant/sprintf.h"
#include "host/channels/report_template.h"

namespace plgbase {

std::shared_ptr<InnerEx> NewInnerEx() { return std::make_shared<InnerEx>(InnerEx::Passkey{}); }

std::string InnerEx::TypeStr() const { return utils::ReadLocked(mu_, TypeStr_); }

InnerEx& InnerEx::ConfigTypeStr(std::string type_str) {
  std::lock_guard lock(mu_);
  TypeStr_ = std::move(type_str);
  return *this;
}

std::string InnerEx::TaskTopic() const { return utils::ReadLocked(mu_, task_topic_); }

std::string InnerEx::TopicPrefix() const { return utils::ReadLocked(mu_, topic_prefix_); }

std::string InnerEx::SubscribeTopic() const { return utils::ReadLocked(mu_, subscribeTopic_); }

void InnerEx::SetTargetId(const std::string& id) {
  if (id == PlugID()) return;
  UnSubscribePre();
  target_.BindId(id);
  confIsChanged_.store(true);
}

utils::Error InnerEx::ReloadConf(const wrapper::SuperValue& section) {
  confIsChanged_.store(false);
  if (!section) return {};
  if (!section.IsObject()) {
    SetTargetId(section.String());
    return {};
  }
  section.CheckStrFunc("id", [&](std::string_view id) { SetTargetId(std::string(id)); });
  section.CheckExistsStrFunc("templ", [&](std::string_view templ) {
    if (SetTempl(ExpandTemplateFactoryVars(templ))) confIsChanged_.store(true);
  });
  section.CheckExistsStrFunc("topic",
                             [&](std::string_view topic) { utils::WriteLocked(mu_, task_topic_, topic); });
  section.CheckExistsStrFunc(
      "topic-prefix", [&](std::string_view prefix) { utils::WriteLocked(mu_, topic_prefix_, prefix); });
  return {};
}

utils::Error InnerEx::ReloadConfAndSubscribe(const wrapper::SuperValue& section, utils::SubscribeCallback cb) {
  if (utils::Error err = ReloadConf(section)) return err;
  return SubscribeFromConf(section, std::move(cb));
}

utils::Error InnerEx::ReloadTaskConf(const wrapper::SuperValue& section, const StatusFuncs& fns) {
  if (!section) return {};
  section.CheckStrFunc("topic", [&](std::string_view topic) { utils::WriteLocked(mu_, task_topic_, topic); });
  section.CheckExistsIntFunc("interval", [&](int64_t seconds) { ApplyInterval(seconds, fns); });
  return {};
}

void InnerEx::Release() {
  UnSubscribePre();
  MarkReleased();
}

std::string InnerEx::String() const {
  if (utils::ObjectRef owner = OwnerPlug()) {
    const utils::Variant v(owner);
    auto* named = utils::As<utils::IStringer>(owner);
    return utils::Sprintf("%s(%s)-InnerEx", named != nullptr ? named->String() : v.String(), v.TypeName());
  }
  return utils::Sprintf("%p-InnerEx", Self());
}

std::string InnerEx::StatusString() const {
  if (utils::ObjectRef plug = target_.Peek()) {
    const utils::Variant v(plug);
    return utils::Sprintf("%s-%s(%p)-%s", PlugID(), v.TypeName(), v, TaskTopic());
  }
  return utils::Sprintf("%s(nil)", PlugID());
}

}  // namespace plgbase
