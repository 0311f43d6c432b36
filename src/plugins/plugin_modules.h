// Module initialisation of the host and of every plug-in module, in their fixed order: the host's
// modules first (plgbase, then the older base's function variables), then the core plug-ins
// (plgcore, core), then the network plug-ins (plgnet before net, which builds on it), then the
// device plug-ins (tarq). Called once at the top of main, before the main routine; tests that
// load plug-ins call it too.
#pragma once

namespace plugins {

void RegisterAllModules();

}  // namespace plugins
