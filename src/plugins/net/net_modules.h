// Module initialisation of the network plug-in types: each RegisterModule registers its creators
// under their factory names, in the order of its registration table, and is called once at the
// top of main (after the host and core modules; plgnet before net, which builds on it). A name
// that is taken already keeps its first creator ("<name> is registed" on standard error).
//
//   plgnet    "net.wsclt.ex", "net.wsclt.test", "net.http.filesvr", "net.http.fileupload",
//             "net.http.plgctrl", then "net.wsclt.ex", "net.wsclt.test" and "net.http.filesvr"
//             again (refused, as every start shows), "net.http.cmd.clt", "net.http.cache.clt",
//             "net.http.clt.notify", "net.tcpsvr"
//   net       "net.wsclt.ex", "net.wsclt.test", "net.http.filesvr" (refused), "core.http.cmd.clt",
//             "core.http.cache.clt" (the types of "net.http.cmd.clt" and "net.http.cache.clt"),
//             "comm.tcpsvr" (the type of "net.tcpsvr"), "comm.tcpclt", "comm.proxy.tcp",
//             "core.http.cmd.wsclt", "core.http.wsclt", "http.cmd.filesvr", "http.cmd.upload",
//             "http.cmd.wssvr", "http.def.wssvr" (the type of "http.cmd.wssvr"), "http.wsclt"
//             (the type of "core.http.wsclt") (older module)
#pragma once

namespace plgnet {
void RegisterModule();
}  // namespace plgnet

namespace net {
void RegisterModule();
}  // namespace net
