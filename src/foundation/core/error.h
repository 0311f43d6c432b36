// utils::Error: the result of an operation that can fail, the one error type of every layer
// (platform/os/error.h), named in the foundation's namespace with its kinds (utils::ErrorKind).
// An empty Error is success; a failed one carries a kind, which code tests with Is, and a text
// for logs and replies, which no code compares. == tells whether two errors are the same value:
// a well-known error such as UnChangedErr() is tested with ==.
//
// Result<T> pairs a value with an Error for calls that return both:
//   auto [obj, err] = CreateInstance(...);
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "platform/os/error.h"

namespace utils {

using platform::os::Error;
using platform::os::ErrorKind;

// The error a configuration step returns when it changed nothing; callers treat it as success.
const Error& UnChangedErr();

// True for success and for UnChangedErr().
inline bool IsOkOrUnchanged(const Error& e) { return e.Ok() || e == UnChangedErr(); }

template <class T>
struct Result {
  T value{};
  Error err;
};

}  // namespace utils
