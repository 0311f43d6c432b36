// Module initialisation of the device plug-in types: RegisterModule registers their creators
// under their factory names and is called once at the top of main, after the network modules.
// A name that is taken already keeps its first creator ("<name> is registed" on standard error).
//
//   tarq    "gnss.tarq.snmp"
#pragma once

namespace tarq {
void RegisterModule();
}  // namespace tarq
