#include "plugins/core/core_modules.h"

#include "foundation/create_factory.h"
#include "plugins/core/core_iochannel_plugin.h"
#include "plugins/core/core_subscriber_plugin.h"

namespace plgcore {
void RegisterModule() {
  utils::RegisterCreate("core.iochannel", CreateCoreIOChanellPluginFunc);
  utils::RegisterCreate("core.subscriber", CreatePlgCoreSubscriberFunc);
}
}  // namespace plgcore

namespace core {
void RegisterModule() {
  utils::RegisterCreate("core.iochannel.v0", CreateCoreIOChanellPluginFunc);
  utils::RegisterCreate("core.subscriber.v0", CreateProjSubscriberFunc);
}
}  // namespace core
