// Where a path really leads: the absolute path with every symbolic link resolved, of an open
// descriptor or of a path, and whether such a path lies within a root. Used to keep files that
// a request names inside the directory they are served from.
#pragma once

#include <string>
#include <string_view>

namespace platform::os {

// The resolved path of what fd refers to (read from /proc/self/fd); "" when it cannot be told.
std::string RealPathOfFd(int fd);

// 0 and the resolved absolute path, or the errno of the failure.
int RealPath(const std::string& path, std::string& out);

// True when path is root itself or lies below it ("/srv/a" is within "/srv", "/srva" is not).
// Both are resolved absolute paths.
bool IsWithin(std::string_view path, std::string_view root);

}  // namespace platform::os
