// The hub factories, the process-wide hub, and TrySubscribeChannel.
#include "foundation/core/made_once.h"
#include "foundation/core/no_destructor.h"
#include "runtime/hub/subscribe_caps.h"
#include "runtime/hub/subscribe_center.h"
#include "runtime/pool/default_workers.h"

namespace utils {
namespace {

MadeOnce<SubscribeCenter>& Holder() {
  static NoDestructor<MadeOnce<SubscribeCenter>> holder;  // serves until the process ends
  return *holder;
}

}  // namespace

SubscribeCenterRef NewSubscribeCenter() { return SubscribeCenter::Make(); }

SubscribeCenterRef NewSubscribeCenterASync() {
  SubscribeCenterRef hub = NewSubscribeCenter();
  hub->ConfigASyncDispatch(true).ConfigDispMode(SubscribeCenter::kDispPlain);
  return hub;
}

SubscribeCenterRef NewSubscribeCenterShared() {
  SubscribeCenterRef hub = SubscribeCenter::Make(MustDefaultWorkers());
  hub->ConfigASyncDispatch(true).ConfigDispMode(SubscribeCenter::kDispPlain);
  return hub;
}

bool CheckDefaultSubscribeCenter() {
  return Holder().Make([] { return NewSubscribeCenter(); });
}

SubscribeCenterRef DefaultSubscribeCenter() { return Holder().Get(); }

bool TrySubscribeChannel(const ObjectRef& target, const std::string& channel_id, const Variant& subscriber_id,
                         SubscribeCallback cb) {
  if (auto* sub = As<ISubscribe>(target)) {
    sub->SubscribeChannel(channel_id, subscriber_id, std::move(cb));
    return true;
  }
  auto* owner = As<IGetSubscriber>(target);
  SubscribeCenterRef hub = owner ? owner->GetSubscriber() : nullptr;
  if (!hub) return false;
  hub->SubscribeChannel(channel_id, subscriber_id, std::move(cb));
  return true;
}

}  // namespace utils
