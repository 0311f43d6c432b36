// Creating a file below a directory without ever following a symbolic link on the way, for
// files whose names come from outside (uploads). The directory itself is trusted (it comes from
// configuration and may be a link); every element of the name below it is opened with
// O_NOFOLLOW, so a link placed there, to a directory or to a file, is refused with ELOOP (or
// ENOTDIR) instead of leading the write elsewhere. Missing directories are made (mode 0777
// before the creation mask), the file with mode 0666 before the mask, close-on-exec.
#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace platform::os {

enum class CreateMode {
  kTruncate,  // an existing file is truncated and written over
  kReplace,   // an existing entry is removed first, so a new file takes its place
  kNew,       // an existing entry is kept: EEXIST
};

// Asked, when given, about the last element of a write once its directory is open and before
// anything is written there: the open directory and the element's name; false refuses the
// write (EACCES).
using BelowCheck = std::function<bool(int dirfd, const std::string& name)>;

// Opens dir + "/" + rel for writing; rel is a relative "/" path without ".." elements (empty
// and "." elements are skipped). Returns 0 and the descriptor in fd (the caller closes it), or
// the errno: EISDIR when rel names no file, EINVAL for a ".." element.
int CreateFileBelow(const std::string& dir, std::string_view rel, CreateMode mode, int& fd,
                    const BelowCheck& check = {});

// Creates a new file of a fresh name made of prefix, random characters and suffix directly in
// dir, open for reading and writing. Returns 0, the name and the descriptor, or the errno.
int CreateTempIn(const std::string& dir, std::string_view prefix, std::string_view suffix, std::string& name,
                 int& fd);

// Opens a new file without a name in dir (O_TMPFILE), for reading and writing: it vanishes with
// its last descriptor, whatever ends the process, unless NameUnnamedIn links it. Returns 0 and
// the descriptor, or the errno (EOPNOTSUPP, EISDIR or EINVAL where the file system has no
// unnamed files).
int CreateUnnamedIn(const std::string& dir, int& fd);

// Links the unnamed file fd (from CreateUnnamedIn on dir) into dir under a fresh name made as
// CreateTempIn makes it. Returns 0 and the name, or the errno.
int NameUnnamedIn(int fd, const std::string& dir, std::string_view prefix, std::string_view suffix,
                  std::string& name);

// Moves the file name of dir to dir + "/" + rel (rel as for CreateFileBelow, directories made),
// replacing a file there in one step (kTruncate, kReplace) or, with kNew, only when nothing is
// there, decided in the same step (EEXIST otherwise), so that two movers never take one name; a
// link on the way or at the end is refused as above. Returns 0 or the errno (EXDEV when rel
// leads to another file system).
int MoveIntoBelow(const std::string& dir, const std::string& name, std::string_view rel, CreateMode mode,
                  const BelowCheck& check = {});

// Removes the file name of dir; 0 or the errno.
int RemoveIn(const std::string& dir, const std::string& name);

}  // namespace platform::os
