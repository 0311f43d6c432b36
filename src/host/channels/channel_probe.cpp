#include "host/channels/channel_probe.h"

namespace plgbase {

utils::Error SendFit::Send(const std::string& topic, const utils::Variant& sender, const utils::Variant& data,
                           const utils::Variant& tag) const {
  switch (way_) {
    case Way::Dispatch:
      return utils::As<IDispatchData>(target_)->DispatchData(topic, sender, data, tag);
    case Way::Subscriber:
    case Way::Hub:
      hub_->DispatchData(topic, sender, data, tag);
      return {};
    case Way::KVs:
      return utils::As<ISendKVs>(target_)->SendKVs(topic, utils::VariantList{data});
    case Way::None:
      break;
  }
  return {};
}

SendFit FitSend(const utils::ObjectRef& target, WayOrder order) {
  SendFit fit;
  if (!target) return fit;
  for (Way way : order) {
    switch (way) {
      case Way::Dispatch:
        if (utils::As<IDispatchData>(target) == nullptr) continue;
        break;
      case Way::Subscriber: {
        auto* owner = utils::As<IGetSubscriber>(target);
        if (owner == nullptr || !(fit.hub_ = owner->GetSubscriber())) continue;
        break;
      }
      case Way::Hub:
        if (!(fit.hub_ = std::dynamic_pointer_cast<utils::SubscribeCenter>(target))) continue;
        break;
      case Way::KVs:
        if (utils::As<ISendKVs>(target) == nullptr) continue;
        break;
      case Way::None:
        continue;
    }
    fit.way_ = way;
    fit.target_ = target;
    return fit;
  }
  return fit;
}

bool UnsubscribeAt(const utils::ObjectRef& target, const std::string& topic, const utils::Variant& subscriber_id) {
  if (auto* own = utils::As<utils::IUnSubscribe>(target)) {
    own->UnsubscribeChannel(topic, subscriber_id);
    return true;
  }
  auto* owner = utils::As<IGetSubscriber>(target);
  auto hub = owner != nullptr ? owner->GetSubscriber() : nullptr;
  if (!hub) return false;
  hub->UnsubscribeChannel(topic, subscriber_id);
  return true;
}

}  // namespace plgbase
