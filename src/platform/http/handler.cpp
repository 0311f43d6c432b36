#include "platform/http/handler.h"

#include <memory>
#include <mutex>
#include <utility>

namespace platform::http {
namespace {

struct WrapperSlot {
  std::mutex mu;
  std::shared_ptr<const HandlerWrapper> wrapper;
};

WrapperSlot& Slot() {
  static WrapperSlot slot;
  return slot;
}

}  // namespace

void SetHandlerWrapper(HandlerWrapper wrapper) {
  auto next = wrapper ? std::make_shared<const HandlerWrapper>(std::move(wrapper)) : nullptr;
  std::lock_guard lock(Slot().mu);
  Slot().wrapper = std::move(next);
}

void CallHandler(const Handler& handler, ResponseWriter& w, Request& r) {
  std::shared_ptr<const HandlerWrapper> wrapper;
  {
    std::lock_guard lock(Slot().mu);
    wrapper = Slot().wrapper;
  }
  if (wrapper) {
    (*wrapper)(r, [&] { handler(w, r); });
  } else {
    handler(w, r);
  }
}

}  // namespace platform::http
