// plgutils: the start-up items taken from the command line when no "plgs" element loaded.
//
// StartupDefaultPlgByArgs parses the program arguments once more for "cmd-addr" and
// "config-file". A non-empty "cmd-addr" is stored as the factory variable "startup.cmd-addr"
// and then a control service (type "net.http.plgctrl") is loaded on that address; a non-empty
// "config-file" is stored as "startup.config-file" and then loaded (CheckReloadPlgFormFile).
// The loads' errors are not reported here; the loading path logs what it logs.
#pragma once

#include <string>

#include "foundation/core/error.h"

namespace plgutils {

void StartupDefaultPlgByArgs();

// Loads the control-service item with "$cmd-addr$" replaced by address; the load's error.
utils::Error innerStartUpHttpCtrl(const std::string& address);

}  // namespace plgutils
