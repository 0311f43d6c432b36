// The calling thread's call stack as text, read with libbacktrace from the executable's own
// debug information (symbol names only when the executable has none):
//
//   thread 7 [running]:
//   utils::Foo(int)
//   	/src/foundation/foo.cpp:42
//   ...
//
// skip leaves out that many innermost frames besides CurrentStack itself.
#pragma once

#include <string>

namespace utils {

std::string CurrentStack(int skip = 0);

}  // namespace utils
