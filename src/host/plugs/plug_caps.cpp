#include "host/plugs/plug_caps.h"

namespace plgbase {

utils::SubscribeCenterRef GetSubscribeFromVal(const utils::Variant& value) {
  const utils::ObjectRef* obj = value.Get<utils::ObjectRef>();
  if (obj == nullptr || !*obj) return nullptr;
  if (auto* owner = utils::As<IGetSubscriber>(*obj)) return owner->GetSubscriber();
  return std::dynamic_pointer_cast<utils::SubscribeCenter>(*obj);
}

}  // namespace plgbase
