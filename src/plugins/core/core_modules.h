// Module initialisation of the core plug-in types: each RegisterModule registers its creators
// under their factory names, in the order of its registration table, and is called once at the
// top of main (after the host modules). A name that is taken already keeps its first creator
// ("<name> is registed" on standard error).
//
//   plgcore   "core.iochannel", "core.notify", "core.cmd", "core.subscriber", "core.shellrunner"
//   core      "core.iochannel.v0", "core.notify.v0", "core.cmd.v0", "core.shellrunner.v0",
//             "core.subscriber.v0", "core.shell.filelist.v0"      (older generation)
#pragma once

namespace plgcore {
void RegisterModule();
}  // namespace plgcore

namespace core {
void RegisterModule();
}  // namespace core
