// Module initialisation of the network plug-in types: each RegisterModule registers its creators
// under their factory names, in the order of its registration table, and is called once at the
// top of main (after the host and core modules; plgnet before net, which builds on it). A name
// that is taken already keeps its first creator ("<name> is registed" on standard error).
//
//   plgnet    "net.http.filesvr", "net.http.fileupload", "net.http.plgctrl", "net.http.filesvr"
//             again (refused), "net.tcpsvr"
//   net       "net.http.filesvr" (refused), "comm.tcpsvr" (the type of "net.tcpsvr"),
//             "comm.tcpclt", "comm.proxy.tcp", "http.cmd.filesvr", "http.cmd.upload" (older module)
#pragma once

namespace plgnet {
void RegisterModule();
}  // namespace plgnet

namespace net {
void RegisterModule();
}  // namespace net
