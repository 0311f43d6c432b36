// Numbered generations of a file name N: the live file is N, older ones N.1 (newest) up to
// N.100 (oldest).
//
// CheckRotateFile(N) shifts them: each existing N.k (k = 99 down to 1) is renamed to N.(k+1),
// replacing what was there (so the former N.100 is lost), then N becomes N.1. A missing N is no
// error and changes nothing. Failed shifts do not stop the rotation; they are counted and
// reported in one line on standard error. Only a failure to move N itself is returned.
//
// CheckRotateFileSet(N, set, n) does the same in a set of generations of its own, N<set>.1 up to
// N<set>.n (CheckRotateFile is the set "" of kRotateGenerations).
//
// NewFileNameIfExistsThenIncSN(name) gives name when nothing exists there, else the first free
// dir/base.n.ext for n = 1, 2, ... (a.txt becomes ./a.1.txt; up/a becomes up/a.1).
#pragma once

#include <string>

#include "foundation/core/error.h"

namespace utils {

inline constexpr int kRotateGenerations = 100;

Error CheckRotateFile(const std::string& name);
Error CheckRotateFileSet(const std::string& name, const std::string& set, int generations);
std::string NewFileNameIfExistsThenIncSN(const std::string& name);

}  // namespace utils
