// Errors of operating-system calls, worded the way the system's texts have them: the lower-case
// description of the error number, and for file operations the operation and the path in front
// ("open log/x.log: permission denied", "rename a b: no such file or directory").
#pragma once

#include <string>
#include <string_view>

#include "foundation/core/error.h"

namespace utils {

std::string ErrnoText(int errnum);  // "no such file or directory"
Error PathError(std::string_view op, std::string_view path, int errnum);
Error LinkError(std::string_view op, std::string_view from, std::string_view to, int errnum);

}  // namespace utils
