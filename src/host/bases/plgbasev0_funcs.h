// plgbasev0: the host operations through which the older plug-in modules reach the host. They
// never call the host directly: they call these functions (most of them copy them at their own
// initialisation). RegisterModule binds them once, at module initialisation before the main
// routine; afterwards they are only read.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "foundation/core/object.h"
#include "foundation/variant/variant.h"
#include "host/plugs/plug_items.h"
#include "runtime/hub/subscribe_center.h"
#include "wrapper/super_value.h"

namespace platform::http {
class ResponseWriter;
struct Request;
}  // namespace platform::http

namespace plgnet {
class PlgHttpRec;
}  // namespace plgnet

namespace plgbase {
class InnerEx;
class InnerOutput;
}  // namespace plgbase

namespace plgbasev0 {

struct HostFuncs {
  // The object of an id's holder in "plugs"; null when there is none.
  std::function<utils::ObjectRef(const std::string& id)> FindPluginByIDFunc;
  // The value's own hub (IGetSubscriber), the value itself when it is a hub, else null.
  std::function<utils::SubscribeCenterRef(const utils::Variant& value)> GetSubscribeFromValFunc;
  std::function<std::shared_ptr<plgbase::InnerEx>()> NewInnerExFunc;
  std::function<std::shared_ptr<plgbase::InnerOutput>()> NewInnerOutputFunc;
  // The request record of the HTTP layer; bound by that layer's own module initialisation.
  std::function<std::shared_ptr<plgnet::PlgHttpRec>(platform::http::ResponseWriter* w, platform::http::Request* r)>
      NewPlgHttpRecFunc;
  std::function<plgbase::PlugLoadResult(const wrapper::SuperValue& item)> PlgCheckReloadFromJSONFunc;
  std::function<std::string()> GetBuildTimeFunc;
  std::function<int(const utils::Variant& value)> PlugIsReleasedFunc;
  std::function<std::string(std::string_view text)> ReplacePlaceholderFunc;
  std::function<std::string(std::string_view text)> ReplacePlaceholderForFileNameFunc;
};

// The process-wide functions; empty members until RegisterModule has bound them.
HostFuncs& Funcs();

// Binds every function to the host's operation except NewPlgHttpRecFunc, which the HTTP layer
// binds when it initialises. Called by main before the main routine.
void RegisterModule();

}  // namespace plgbasev0
