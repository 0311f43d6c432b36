// The hub factories, the process-wide hub, and TrySubscribeChannel.
#include <atomic>
#include <exception>
#include <mutex>

#include "foundation/no_destructor.h"
#include "runtime/subscribe_caps.h"
#include "runtime/subscribe_center.h"

namespace utils {
namespace {

std::once_flag g_once;
std::atomic<bool> g_made{false};

SubscribeCenterRef& Holder() {
  static NoDestructor<SubscribeCenterRef> holder;  // serves until the process ends
  return *holder;
}

}  // namespace

SubscribeCenterRef NewSubscribeCenter() { return SubscribeCenter::Make(); }

SubscribeCenterRef NewSubscribeCenterASync() {
  SubscribeCenterRef hub = NewSubscribeCenter();
  hub->ConfigASyncDispatch(true).ConfigDispMode(SubscribeCenter::kDispPlain);
  return hub;
}

bool CheckDefaultSubscribeCenter() {
  if (g_made.load(std::memory_order_acquire)) return true;
  try {
    // A caller that loses the race waits for the winner here rather than sleeping and guessing.
    std::call_once(g_once, [] {
      Holder() = NewSubscribeCenter();
      g_made.store(true, std::memory_order_release);
    });
  } catch (const std::exception&) {
    return false;  // out of memory; the next caller tries again
  }
  return g_made.load(std::memory_order_acquire);
}

SubscribeCenterRef DefaultSubscribeCenter() { return g_made.load(std::memory_order_acquire) ? Holder() : nullptr; }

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
