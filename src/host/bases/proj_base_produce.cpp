#include "host/bases/proj_base_produce.h"

#include "foundation/core/locked_field.h"
#include "host/bases/plgbasev0_funcs.h"
#include "host/plugs/plug_caps.h"

namespace plgbasev0 {

void ProjBaseProduce::SetPlugID(const std::string& id) {
  SetPlugIDOnly(id);
  std::lock_guard lock(out_mu_);
  if (out_topic.empty()) out_topic = id;
}

void ProjBaseProduce::SetOutex(const utils::ObjectRef& target) {
  utils::SubscribeCenterRef hub = std::dynamic_pointer_cast<utils::SubscribeCenter>(target);
  const bool has_hub = hub || utils::As<plgbase::IGetSubscriber>(target) != nullptr;
  if (!hub && has_hub) hub = utils::As<plgbase::IGetSubscriber>(target)->GetSubscriber();
  std::lock_guard lock(out_mu_);
  out_ex = target;
  if (has_hub) out_sc = hub;
}

void ProjBaseProduce::SetConsumeSubscriber(const utils::SubscribeCenterRef& hub) {
  utils::WriteLocked(out_mu_, out_sc, hub);
}

utils::Error ProjBaseProduce::ReloadOuptputConf(const wrapper::SuperValue& conf) {
  conf.CheckStrFunc("output.id", [&](std::string_view id) {
    {
      std::lock_guard lock(out_mu_);
      if (out_ex_plugid != id) out_sc.reset();
      out_ex_plugid = id;
    }
    const auto& find = Funcs().FindPluginByIDFunc;
    SetOutex(find ? find(std::string(id)) : nullptr);
  });
  conf.CheckStrFunc("output.topic",
                    [&](std::string_view topic) { utils::WriteLocked(out_mu_, out_topic, topic); });
  conf.CheckExistsStrFunc(
      "output.tag", [&](std::string_view tag) { utils::WriteLocked(out_mu_, out_tag, utils::Variant(tag)); });
  return {};
}

utils::SubscribeCenterRef ProjBaseProduce::LiveHub() {
  std::lock_guard lock(out_mu_);
  if (IsRelease()) {
    out_sc.reset();
    return nullptr;
  }
  return out_sc.lock();
}

void ProjBaseProduce::OutputBuffer(const utils::Variant& buf) {
  if (auto hub = LiveHub()) hub->DispatchData(OutTopic(), Self(), buf, OutTag());
}

void ProjBaseProduce::OutputBufferEx(const utils::Variant& buf, const utils::Variant& sender,
                                     const utils::Variant& tag) {
  if (auto hub = LiveHub()) hub->DispatchData(OutTopic(), sender, buf, tag);
}

void ProjBaseProduce::OutputBufferTag(const utils::Variant& buf, const utils::Variant& tag) {
  if (auto hub = LiveHub()) hub->DispatchData(OutTopic(), Self(), buf, tag);
}

utils::ObjectRef ProjBaseProduce::OutEx() const { return utils::ReadLocked(out_mu_, out_ex).lock(); }

utils::SubscribeCenterRef ProjBaseProduce::OutSC() const { return utils::ReadLocked(out_mu_, out_sc).lock(); }

std::string ProjBaseProduce::OutTopic() const { return utils::ReadLocked(out_mu_, out_topic); }

utils::Variant ProjBaseProduce::OutTag() const { return utils::ReadLocked(out_mu_, out_tag); }

}  // namespace plgbasev0
