// plgutils: the start-up items taken from the command line when no "plgs" element loaded.
//
// StartupDefaultPlgByArgs parses the program arguments once more for "cmd-addr" and
// "config-file". A non-empty "cmd-addr" is stored as the factory variable "startup.cmd-addr"
// and then a control service (type "net.http.plgctrl") is loaded on that address; a non-empty
// "config-file" is stored as "startup.config-file" and then loaded (CheckReloadPlgFormFile).
// The loads' errors are not reported here; the loading path logs what it logs.
//
// NoteStartupArgsNotLoaded is for a start whose "plgs" elements loaded (loaded of them): a
// "cmd-addr" or "config-file" given as well is not loaded, and a warning (type "STATE") says so
// for each, so that an operator learns why no control service listens.
#pragma once

#include <string>

#include "foundation/core/error.h"

namespace plgutils {

void StartupDefaultPlgByArgs();
void NoteStartupArgsNotLoaded(int loaded);

// Loads the control-service item with "$cmd-addr$" replaced by address; the load's error.
utils::Error innerStartUpHttpCtrl(const std::string& address);

}  // namespace plgutils
