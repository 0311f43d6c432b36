#include "plugins/net/net_modules.h"

#include "foundation/create_factory.h"
#include "plugins/core/net_http_plg_ctrl.h"
#include "plugins/net/net_http_file_svr_plugin.h"
#include "plugins/net/net_http_upload_plg.h"
#include "plugins/net/plg_cache_http_clt.h"
#include "plugins/net/plg_cmd_http_clt.h"
#include "plugins/net/plg_http_clt_notify.h"
#include "plugins/net/plg_net_tcp_svr.h"
#include "plugins/net/proj_cmd_http_file_svr.h"
#include "plugins/net/proj_cmd_http_file_upload.h"
#include "plugins/net/proj_proxy_tcp_plugin.h"
#include "plugins/net/proj_tcp_client_plug.h"

namespace plgnet {
void RegisterModule() {
  utils::RegisterCreate("net.http.filesvr", CreateNetHttpFileSvrPluginFunc);
  utils::RegisterCreate("net.http.fileupload", CreateNetHttpUploadPlgFunc);
  utils::RegisterCreate(kPlgCtrlType, CreateNetHttpPlgCtrlFunc);
  utils::RegisterCreate("net.http.filesvr", CreateNetHttpFileSvrPluginFunc);  // refused: taken above
  utils::RegisterCreate("net.http.cmd.clt", CreateCmdHttpCltPlugFunc);
  utils::RegisterCreate("net.http.cache.clt", CreatePlgCacheHttpCltFunc);
  utils::RegisterCreate("net.http.clt.notify", CreatePlgHttpCltNotifyFunc);
  utils::RegisterCreate("net.tcpsvr", CreatePlgTCPSvrFunc);
}
}  // namespace plgnet

namespace net {
void RegisterModule() {
  utils::RegisterCreate("net.http.filesvr", plgnet::CreateNetHttpFileSvrPluginFunc);  // refused: plgnet's
  utils::RegisterCreate("core.http.cmd.clt", plgnet::CreateCmdHttpCltPlugFunc);
  utils::RegisterCreate("core.http.cache.clt", plgnet::CreatePlgCacheHttpCltFunc);
  utils::RegisterCreate("comm.tcpsvr", plgnet::CreatePlgTCPSvrFunc);
  utils::RegisterCreate("comm.tcpclt", CreateProjTcpClientPlugFunc);
  utils::RegisterCreate("comm.proxy.tcp", CreateProjProxyTcpPluginFunc);
  utils::RegisterCreate("http.cmd.filesvr", CreateProjCmdHttpFileSvrFunc);
  utils::RegisterCreate("http.cmd.upload", CreateProjCmdHttpFileUploadFunc);
}
}  // namespace net
