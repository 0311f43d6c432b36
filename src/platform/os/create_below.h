// Creating a file below a directory without ever following a symbolic link on the way, for
// files whose names come from outside (uploads). The directory itself is trusted (it comes from
// configuration and may be a link); every element of the name below it is opened with
// O_NOFOLLOW, so a link placed there, to a directory or to a file, is refused with ELOOP (or
// ENOTDIR) instead of leading the write elsewhere. Missing directories are made (mode 0777
// before the creation mask), the file with mode 0666 before the mask, close-on-exec.
#pragma once

#include <string>
#include <string_view>

namespace platform::os {

enum class CreateMode {
  kTruncate,  // an existing file is truncated and written over
  kReplace,   // an existing entry is removed first, so a new file takes its place
};

// Opens dir + "/" + rel for writing; rel is a relative "/" path without ".." elements (empty
// and "." elements are skipped). Returns 0 and the descriptor in fd (the caller closes it), or
// the errno: EISDIR when rel names no file, EINVAL for a ".." element.
int CreateFileBelow(const std::string& dir, std::string_view rel, CreateMode mode, int& fd);

}  // namespace platform::os
