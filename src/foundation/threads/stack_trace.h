// The calling thread's call stack as text, read with libbacktrace from the executable's own
// debug information (symbol names only when the executable has none):
//
//   thread 7 [running]:
//   utils::Foo(int)
//   	/src/foundation/foo.cpp:42
//   ...
//
// skip leaves out that many innermost frames besides CurrentStack itself. The first text made
// in the process reads the executable's debug information (tens of MiB in a RelWithDebInfo
// build, kept for the process's life), so paths taken often keep a CapturedStack instead.
//
// CapturedStack: a call stack taken as its return addresses only, for records that keep where
// they were made (a pool post or a database handle in debug mode). Taking one walks the stack
// with the unwinder and reads no debug information; Text renders it as CurrentStack would have,
// when a report asks for it.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "foundation/variant/date_time.h"

namespace utils {

std::string CurrentStack(int skip = 0);

class CapturedStack {
 public:
  CapturedStack() = default;
  // The calling thread's stack without its skip innermost frames (Take itself not counted).
  static CapturedStack Take(int skip = 0);

  bool empty() const { return frames_ == nullptr; }
  Time Taken() const;  // when it was taken; zero when empty
  std::string Text() const;  // "" when empty

 private:
  struct Frames;
  std::shared_ptr<const Frames> frames_;
};

}  // namespace utils
