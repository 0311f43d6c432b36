// plgbase: how a channel reaches a target plug-in. A target may take data in several ways; each
// send operation asks for them in an order of its own and uses the first one the target offers:
//
//   Way::Dispatch    IDispatchData::DispatchData(topic, sender, data, tag)
//   Way::Subscriber  IGetSubscriber: DispatchData on the hub it hands out (a null hub does not fit)
//   Way::Hub         the target is itself a SubscribeCenter: its DispatchData
//   Way::KVs         ISendKVs::SendKVs(topic, [data])
//
//   SendFit fit = FitSend(target, kDispatchFirst);
//   if (fit) fit.Send(topic, sender, data, tag);
//
// A SendFit keeps the target alive while it is used. A hub's count of takers is not reported;
// the target's own error is.
#pragma once

#include <functional>
#include <span>
#include <string>

#include "foundation/core/error.h"
#include "foundation/core/object.h"
#include "foundation/variant/variant.h"
#include "host/plugs/plug_caps.h"
#include "runtime/hub/subscribe_caps.h"
#include "runtime/hub/subscribe_center.h"

namespace plgbase {

enum class Way { None, Dispatch, Subscriber, Hub, KVs };
using WayOrder = std::span<const Way>;

inline constexpr Way kDispatchFirst[] = {Way::Dispatch, Way::Subscriber, Way::Hub, Way::KVs};
inline constexpr Way kDispatchThenKVs[] = {Way::Dispatch, Way::KVs, Way::Subscriber, Way::Hub};
inline constexpr Way kHubFirst[] = {Way::Subscriber, Way::Hub, Way::KVs};

class SendFit {
 public:
  Way way() const { return way_; }
  explicit operator bool() const { return way_ != Way::None; }
  bool ToHub() const { return way_ == Way::Subscriber || way_ == Way::Hub; }

  // Delivers through the chosen way; ISendKVs gets the list [data].
  utils::Error Send(const std::string& topic, const utils::Variant& sender, const utils::Variant& data,
                    const utils::Variant& tag) const;

 private:
  friend SendFit FitSend(const utils::ObjectRef& target, WayOrder order);
  Way way_ = Way::None;
  utils::ObjectRef target_;
  utils::SubscribeCenterRef hub_;
};

// The first way of order that target offers; none for a null target or when none fits.
SendFit FitSend(const utils::ObjectRef& target, WayOrder order);

// Subscribing is utils::TrySubscribeChannel (the target's ISubscribe, which every hub offers, else
// the hub of its IGetSubscriber). Unsubscribing is the same in reverse: its IUnSubscribe, else the
// hub of its IGetSubscriber; false when neither fits (whether the subscriber was there does not
// matter).
bool UnsubscribeAt(const utils::ObjectRef& target, const std::string& topic, const utils::Variant& subscriber_id);

// A subscription callback that passes each delivery to cb only while delivers() holds, so that a
// subscription that was dropped or moved, or whose owner is gone or released, never reaches cb
// again, even from a target that kept it.
inline utils::SubscribeCallback GateCallback(std::function<bool()> delivers, utils::SubscribeCallback cb) {
  return [delivers = std::move(delivers), cb = std::move(cb)](
             const utils::Variant& sender, const std::string& channel_id, const utils::Variant& subscriber_id,
             const utils::Variant& data, const utils::Variant& tag, bool* stop) {
    return cb && delivers() && cb(sender, channel_id, subscriber_id, data, tag, stop);
  };
}

}  // namespace plgbase
