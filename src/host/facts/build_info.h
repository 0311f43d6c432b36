// plgbase: the process-wide facts the host reports about itself. The debug mode and the build
// time are fixed when the executable is built (CMake's PLGHOST_DEBUG_MODE and the configure
// time); the app name and root come from the first program argument.
#pragma once

#include <cstdint>
#include <string>

namespace plgbase {

// The build-time debug text read as a signed decimal 32-bit integer; 1 when it does not parse.
int32_t DebugMode();
// The debug text as built ("1" unless the build sets another).
const std::string& DebugModeText();
// The version the build was given (CMake's PLGHOST_VERSION).
const std::string& Version();
// The build time as 14 digits, year to second (for example "20211108094016").
const std::string& BuildTime();

// The last path element of the first program argument ("." when it is empty).
std::string AppName();
// The absolute form of the first argument's directory, made against the working directory at
// the first call (the link itself, not its target).
const std::string& AppRoot();

}  // namespace plgbase
