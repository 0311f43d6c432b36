#include "plugins/net/plugin_modules.h"

#include "foundation/create_factory.h"
#include "plugins/net/core_iochannel_plugin.h"
#include "plugins/net/core_subscriber_plugin.h"
#include "plugins/net/plg_net_tcp_svr.h"
#include "plugins/net/proj_tcp_client_plug.h"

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

namespace plgnet {
void RegisterModule() { utils::RegisterCreate("net.tcpsvr", CreatePlgTCPSvrFunc); }
}  // namespace plgnet

namespace net {
void RegisterModule() {
  utils::RegisterCreate("comm.tcpsvr", plgnet::CreatePlgTCPSvrFunc);
  utils::RegisterCreate("comm.tcpclt", CreateProjTcpClientPlugFunc);
}
}  // namespace net
