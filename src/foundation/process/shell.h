// Running a command line through the shell: Shell() "-c" line, with the child's standard
// streams on the null device (its output is not kept), the host's environment and working
// directory, and none of the host's descriptors.
//
// ExecShell waits: none when the command exited with status 0, else the start failure or the
// end ("exit status 3"). ExecShellAndNoWait returns once the child is started (the error only
// tells a failed start); the process-wide ChildReaper collects the child when it ends.
//
// Only command lines the host's configuration holds may be run here; texts from requests never
// become part of a command line.
#pragma once

#include <string>

#include "foundation/core/error.h"

namespace utils {

// "/bin/bash" when that file exists, else "/bin/sh"; chosen on first use.
const std::string& Shell();

Error ExecShell(const std::string& line);
Error ExecShellAndNoWait(const std::string& line);

}  // namespace utils
