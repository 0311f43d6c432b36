#include "plugins/net/net_modules.h"

#include "foundation/create_factory.h"
#include "host/placeholders.h"
#include "plugins/core/net_http_plg_ctrl.h"
#include "plugins/net/net_http_file_svr_plugin.h"
#include "plugins/net/net_http_upload_plg.h"
#include "plugins/net/plg_cache_http_clt.h"
#include "plugins/net/plg_cmd_http_clt.h"
#include "plugins/net/plg_http_clt_notify.h"
#include "plugins/net/plg_net_tcp_svr.h"
#include "plugins/net/proj_cmd_http_file_svr.h"
#include "plugins/net/proj_cmd_http_file_upload.h"
#include "plugins/net/proj_cmd_http_ws_svr.h"
#include "plugins/net/proj_proxy_tcp_plugin.h"
#include "plugins/net/proj_tcp_client_plug.h"
#include "plugins/net/proj_ws_clt_ex_plug.h"
#include "plugins/net/proj_ws_clt_plug.h"
#include "plugins/net/proj_ws_clt_test_plug.h"
#include "plugins/net/proj_ws_cmd_clt_plug.h"

namespace plgnet {
void RegisterModule() {
  utils::RegisterCreate("net.wsclt.ex", CreateProjWsCltExPlugFunc);
  utils::RegisterCreate("net.wsclt.test", CreateProjWsCltTestPlugFunc);
  utils::RegisterCreate("net.http.filesvr", CreateNetHttpFileSvrPluginFunc);
  utils::RegisterCreate("net.http.fileupload", CreateNetHttpUploadPlgFunc);
  utils::RegisterCreate(kPlgCtrlType, CreateNetHttpPlgCtrlFunc);
  // Registered a second time on purpose: the refusals ("<name> is registed") are part of every
  // start's standard error.
  utils::RegisterCreate("net.wsclt.ex", CreateProjWsCltExPlugFunc);
  utils::RegisterCreate("net.wsclt.test", CreateProjWsCltTestPlugFunc);
  utils::RegisterCreate("net.http.filesvr", CreateNetHttpFileSvrPluginFunc);
  utils::RegisterCreate("net.http.cmd.clt", CreateCmdHttpCltPlugFunc);
  utils::RegisterCreate("net.http.cache.clt", CreatePlgCacheHttpCltFunc);
  utils::RegisterCreate("net.http.clt.notify", CreatePlgHttpCltNotifyFunc);
  utils::RegisterCreate("net.tcpsvr", CreatePlgTCPSvrFunc);
  // Empty until the start-up flag or a control service gives the address in use, so that
  // "$$startup.cmd-addr$$" is filled (with nothing) rather than left as it is written.
  plgbase::StoreFactoryVarText(plgbase::kVarCmdAddr, "");
}
}  // namespace plgnet

namespace net {
void RegisterModule() {
  // Refused: plgnet registered them first.
  utils::RegisterCreate("net.wsclt.ex", plgnet::CreateProjWsCltExPlugFunc);
  utils::RegisterCreate("net.wsclt.test", plgnet::CreateProjWsCltTestPlugFunc);
  utils::RegisterCreate("net.http.filesvr", plgnet::CreateNetHttpFileSvrPluginFunc);
  utils::RegisterCreate("core.http.cmd.clt", plgnet::CreateCmdHttpCltPlugFunc);
  utils::RegisterCreate("core.http.cache.clt", plgnet::CreatePlgCacheHttpCltFunc);
  utils::RegisterCreate("comm.tcpsvr", plgnet::CreatePlgTCPSvrFunc);
  utils::RegisterCreate("comm.tcpclt", CreateProjTcpClientPlugFunc);
  utils::RegisterCreate("comm.proxy.tcp", CreateProjProxyTcpPluginFunc);
  utils::RegisterCreate("core.http.cmd.wsclt", CreateProjWsCmdCltPlugFunc);
  utils::RegisterCreate("core.http.wsclt", CreateProjWsCltPlugFunc);
  utils::RegisterCreate("http.cmd.filesvr", CreateProjCmdHttpFileSvrFunc);
  utils::RegisterCreate("http.cmd.upload", CreateProjCmdHttpFileUploadFunc);
  utils::RegisterCreate("http.cmd.wssvr", CreateProjCmdHttpWSSvrFunc);
  utils::RegisterCreate("http.def.wssvr", CreateProjCmdHttpWSSvrFunc);
  utils::RegisterCreate("http.wsclt", CreateProjWsCltPlugFunc);
}
}  // namespace net
