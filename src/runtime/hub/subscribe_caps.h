// Capabilities around the topic hub that any object may offer, and the helper that subscribes on
// whatever a target offers.
//
//   class MyPlug : public utils::Object, public utils::IGetSubscriber {...};
//   utils::TrySubscribeChannel(plug, "topic", "me", cb);  // subscribes on MyPlug's own hub
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "foundation/core/object.h"
#include "foundation/variant/variant.h"

namespace utils {

class SubscribeCenter;

// One subscriber's callback. True counts the message as taken. Setting *stop to true keeps the
// remaining subscribers of the channel being walked from being called (synchronous hubs only).
using SubscribeCallback = std::function<bool(const Variant& sender, const std::string& channel_id,
                                             const Variant& subscriber_id, const Variant& data,
                                             const Variant& tag, bool* stop)>;

// Takes a subscription itself.
class ISubscribe {
 public:
  virtual ~ISubscribe() = default;
  virtual void SubscribeChannel(const std::string& channel_id, const Variant& subscriber_id,
                                SubscribeCallback cb) = 0;
};

// Removes a subscription; false when there was none.
class IUnSubscribe {
 public:
  virtual ~IUnSubscribe() = default;
  virtual bool UnsubscribeChannel(const std::string& channel_id, const Variant& subscriber_id) = 0;
};

// Hands out the object's own hub (null when it has none).
class IGetSubscriber {
 public:
  virtual ~IGetSubscriber() = default;
  virtual std::shared_ptr<SubscribeCenter> GetSubscriber() = 0;
};

// Subscribes on the target's ISubscribe when it offers one (every hub does); else on the hub that
// its IGetSubscriber hands out. False when the target is null, offers neither, or hands out no hub.
bool TrySubscribeChannel(const ObjectRef& target, const std::string& channel_id, const Variant& subscriber_id,
                         SubscribeCallback cb);

}  // namespace utils
