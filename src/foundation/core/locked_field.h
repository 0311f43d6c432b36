// utils::ReadLocked and WriteLocked: the one locked field access of every layer
// (platform/os/locked_field.h), named in the foundation's namespace.
#pragma once

#include "platform/os/locked_field.h"

namespace utils {

using platform::os::ReadLocked;
using platform::os::WriteLocked;

}  // namespace utils
