// utils::Error: the result of an operation that can fail. An empty Error is success; a failed
// one carries a text and nothing else. Errors made by New are distinct values even when their
// texts are equal: == compares identity, so a well-known error such as UnChangedErr() is tested
// with ==, and Text() gives the message for logs and replies.
//
// Result<T> pairs a value with an Error for calls that return both:
//   auto [obj, err] = CreateInstance(...);
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <utility>

namespace utils {

class Error {
 public:
  Error() = default;  // success

  static Error New(std::string text) { return Error(std::make_shared<const std::string>(std::move(text))); }

  bool Ok() const { return msg_ == nullptr; }
  explicit operator bool() const { return msg_ != nullptr; }  // true when this is a failure
  const std::string& Text() const;

  friend bool operator==(const Error& a, const Error& b) { return a.msg_ == b.msg_; }

 private:
  explicit Error(std::shared_ptr<const std::string> msg) : msg_(std::move(msg)) {}
  std::shared_ptr<const std::string> msg_;
};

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
