#include "plugins/net/net_modules.h"

#include <utility>
#include <vector>

#include "foundation/registry/create_factory.h"
#include "host/placeholders/placeholders.h"
#include "plugins/core/net_http_plg_ctrl.h"
#include "plugins/net/net/net_http_file_svr_plugin.h"
#include "plugins/net/net/net_http_upload_plg.h"
#include "plugins/net/plg/plg_cache_http_clt.h"
#include "plugins/net/plg/plg_cmd_http_clt.h"
#include "plugins/net/plg/plg_http_clt_notify.h"
#include "plugins/net/plg/plg_net_tcp_svr.h"
#include "plugins/net/proj/proj_cmd_http_file_svr.h"
#include "plugins/net/proj/proj_cmd_http_file_upload.h"
#include "plugins/net/proj/proj_cmd_http_ws_svr.h"
#include "plugins/net/proj/proj_proxy_tcp_plugin.h"
#include "plugins/net/proj/proj_tcp_client_plug.h"
#include "plugins/net/proj/proj_ws_clt_ex_plug.h"
#include "plugins/net/proj/proj_ws_clt_plug.h"
#include "plugins/net/proj/proj_ws_clt_test_plug.h"
#include "plugins/net/proj/proj_ws_cmd_clt_plug.h"

namespace {

// Remote managers may configure the network clients, not aim them at this machine (the item
// policy judges these settings); the types that serve files, take uploads, load items from a
// source of their own, open routes of their configuration's choosing or a control service are
// the operator's.
// Each declaration also names the keys its type reads (the types' Keys()).
utils::CreatorDeclaration UrlClient(std::vector<utils::KeySetting> keys) {
  return utils::Reads(utils::ForOutsideDoors({{"url", utils::PeerForm::kUrl, ""}}), std::move(keys));
}

// The command fetchers are the operator's; their URL is read at configuration all the same.
utils::CreatorDeclaration OperatorUrlClient(std::vector<utils::KeySetting> keys) {
  return utils::Reads(utils::OperatorOnlyWithPeers({{"url", utils::PeerForm::kUrl, ""}}), std::move(keys));
}

utils::CreatorDeclaration HostPortClient(const char* path, std::vector<utils::KeySetting> keys) {
  return utils::Reads(utils::ForOutsideDoors({{path, utils::PeerForm::kHostPort, ""}}), std::move(keys));
}

// Remote managers may open its listener only on a port the operator allowed.
utils::CreatorDeclaration TcpListener() {
  return utils::Reads(utils::ForOutsideDoors({}, {{"addr", ""}}), plgnet::PlgNetTCPSvr::Keys());
}

utils::CreatorDeclaration Forwarder() {
  return utils::Reads(utils::ForOutsideDoors({{"backend", utils::PeerForm::kHostPort, ""}}, {{"frontend", ""}}),
                      net::ProjProxyTcpPlugin::Keys());
}

// A run of the "do" object dials its own URL, else the configured one.
utils::CreatorDeclaration LoadTestClient() {
  return utils::Reads(
      utils::ForOutsideDoors({{"url", utils::PeerForm::kUrl, ""}, {"do.url", utils::PeerForm::kUrl, ""}}),
      plgnet::ProjWsCltTestPlug::Keys());
}

// The file servers read below their directory; the uploads store below their root, through the
// write gate.
utils::CreatorDeclaration Served(const char* path, std::vector<utils::KeySetting> keys) {
  return utils::Reads(utils::OperatorOnlyWithPaths({{path, utils::PathClass::kServed}}), std::move(keys));
}

utils::CreatorDeclaration UploadRoot(std::vector<utils::KeySetting> keys) {
  return utils::Reads(utils::OperatorOnlyWithPaths({{"root", utils::PathClass::kUploadRoot}}), std::move(keys));
}

utils::CreatorDeclaration OperatorOnly(std::vector<utils::KeySetting> keys) {
  return utils::Reads(utils::OperatorOnly(), std::move(keys));
}

}  // namespace

namespace plgnet {
void RegisterModule() {
  utils::RegisterCreate("net.wsclt.ex", CreateProjWsCltExPlugFunc, UrlClient(ProjWsCltExPlug::Keys()));
  utils::RegisterCreate("net.wsclt.test", CreateProjWsCltTestPlugFunc, LoadTestClient());
  utils::RegisterCreate("net.http.filesvr", CreateNetHttpFileSvrPluginFunc, Served("path", NetHttpFileSvrPlugin::Keys()));
  utils::RegisterCreate("net.http.fileupload", CreateNetHttpUploadPlgFunc, UploadRoot(NetHttpUploadPlg::Keys()));
  utils::RegisterCreate(kPlgCtrlType, CreateNetHttpPlgCtrlFunc, OperatorOnly(NetHttpPlgCtrl::Keys()));
  // Registered a second time on purpose: the refusals ("<name> is registed") are part of every
  // start's standard error.
  utils::RegisterCreate("net.wsclt.ex", CreateProjWsCltExPlugFunc, UrlClient(ProjWsCltExPlug::Keys()));
  utils::RegisterCreate("net.wsclt.test", CreateProjWsCltTestPlugFunc, LoadTestClient());
  utils::RegisterCreate("net.http.filesvr", CreateNetHttpFileSvrPluginFunc, Served("path", NetHttpFileSvrPlugin::Keys()));
  utils::RegisterCreate("net.http.cmd.clt", CreateCmdHttpCltPlugFunc, OperatorUrlClient(HttpPollPlugin::Keys()));
  utils::RegisterCreate("net.http.cache.clt", CreatePlgCacheHttpCltFunc, UrlClient(PlgCacheHttpClt::Keys()));
  utils::RegisterCreate("net.http.clt.notify", CreatePlgHttpCltNotifyFunc, UrlClient(HttpPollPlugin::Keys()));
  utils::RegisterCreate("net.tcpsvr", CreatePlgTCPSvrFunc, TcpListener());
  // Empty until the start-up flag or a control service gives the address in use, so that
  // "$$startup.cmd-addr$$" is filled (with nothing) rather than left as it is written.
  plgbase::StoreFactoryVarText(plgbase::kVarCmdAddr, "");
}
}  // namespace plgnet

namespace net {
void RegisterModule() {
  // Refused: plgnet registered them first.
  utils::RegisterCreate("net.wsclt.ex", plgnet::CreateProjWsCltExPlugFunc, UrlClient(plgnet::ProjWsCltExPlug::Keys()));
  utils::RegisterCreate("net.wsclt.test", plgnet::CreateProjWsCltTestPlugFunc, LoadTestClient());
  utils::RegisterCreate("net.http.filesvr", plgnet::CreateNetHttpFileSvrPluginFunc, Served("path", plgnet::NetHttpFileSvrPlugin::Keys()));
  utils::RegisterCreate("core.http.cmd.clt", plgnet::CreateCmdHttpCltPlugFunc, OperatorUrlClient(plgnet::HttpPollPlugin::Keys()));
  utils::RegisterCreate("core.http.cache.clt", plgnet::CreatePlgCacheHttpCltFunc, UrlClient(plgnet::PlgCacheHttpClt::Keys()));
  utils::RegisterCreate("comm.tcpsvr", plgnet::CreatePlgTCPSvrFunc, TcpListener());
  utils::RegisterCreate("comm.tcpclt", CreateProjTcpClientPlugFunc, HostPortClient("remoteaddr", ProjTcpClientPlug::Keys()));
  utils::RegisterCreate("comm.proxy.tcp", CreateProjProxyTcpPluginFunc, Forwarder());
  utils::RegisterCreate("core.http.cmd.wsclt", CreateProjWsCmdCltPlugFunc, OperatorUrlClient(ProjWsCmdCltPlug::Keys()));
  utils::RegisterCreate("core.http.wsclt", CreateProjWsCltPlugFunc, UrlClient(ProjWsCltPlug::Keys()));
  utils::RegisterCreate("http.cmd.filesvr", CreateProjCmdHttpFileSvrFunc, Served("map[].path", ProjCmdHttpFileSvr::Keys()));
  utils::RegisterCreate("http.cmd.upload", CreateProjCmdHttpFileUploadFunc, UploadRoot(ProjCmdHttpFileUpload::Keys()));
  utils::RegisterCreate("http.cmd.wssvr", CreateProjCmdHttpWSSvrFunc, OperatorOnly(ProjCmdHttpWSSvr::Keys()));
  utils::RegisterCreate("http.def.wssvr", CreateProjCmdHttpWSSvrFunc, OperatorOnly(ProjCmdHttpWSSvr::Keys()));
  utils::RegisterCreate("http.wsclt", CreateProjWsCltPlugFunc, UrlClient(ProjWsCltPlug::Keys()));
}
}  // namespace net
