// Module initialisation of the plug-in modules whose types live here: each RegisterModule
// registers its creators under their factory names, in the order of its registration table, and
// is called once at the top of main (after the host modules). A name that is taken already keeps
// its first creator ("<name> is registed" on standard error).
//
//   plgcore   "core.iochannel", "core.subscriber"
//   core      "core.iochannel.v0", "core.subscriber.v0"      (older generation)
//   plgnet    "net.tcpsvr"
//   net       "comm.tcpsvr" (the type of "net.tcpsvr"), "comm.tcpclt"  (older module; after plgnet)
#pragma once

namespace plgcore {
void RegisterModule();
}  // namespace plgcore

namespace core {
void RegisterModule();
}  // namespace core

namespace plgnet {
void RegisterModule();
}  // namespace plgnet

namespace net {
void RegisterModule();
}  // namespace net
