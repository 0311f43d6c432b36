// platform::os::Error: the one error type of every layer, from platform/os up (the foundation
// names it utils::Error, foundation/core/error.h). An empty Error is success; a failed one
// carries a kind and a text. Code decides by the kind (Is, Kind); the text is for people (logs,
// replies, what an operator reads) and is never compared. Errors are cheap to copy: copies share
// one immutable record, and == tells whether two errors are that same record (a well-known
// error made once, such as utils::UnChangedErr(), is tested so).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

namespace platform::os {

enum class ErrorKind : uint8_t {
  kNone,           // success: the kind of an empty Error
  kOther,          // a failure of none of the kinds below
  kEndOfStream,    // the data has ended: the peer closed or shut the stream, a reader is at its end
  kTimeout,        // a deadline or a time limit passed first
  kCancelled,      // given up on purpose: stopped, a latch tripped, the owner shut it down
  kRefused,        // not allowed or not accepted: a scope, a policy, a budget or the peer said no
  kNotFound,       // what was named is not there
  kAlreadyExists,  // what was to be made is there already
  kOutOfRange,     // a number, a size or a count beyond its bounds
  kInvalidInput,   // input that does not read: bad syntax, a malformed message or value
  kConnection,     // the connection to a server or a store failed: lost, refused, not opened
  kAborted,        // undone for another's concurrent work (a deadlock): running it again may succeed
};

class Error {
 public:
  Error() = default;  // success

  static Error New(std::string text) { return New(ErrorKind::kOther, std::move(text)); }
  static Error New(ErrorKind kind, std::string text);

  bool Ok() const { return rep_ == nullptr; }
  explicit operator bool() const { return rep_ != nullptr; }  // true when this is a failure
  ErrorKind Kind() const { return rep_ ? rep_->kind : ErrorKind::kNone; }
  bool Is(ErrorKind kind) const { return Kind() == kind; }
  const std::string& Text() const;  // "" for success
  // The same failure told in its context: prefix + Text(), of the same kind; success stays one.
  Error Prefixed(std::string_view prefix) const;

  friend bool operator==(const Error& a, const Error& b) { return a.rep_ == b.rep_; }

 private:
  struct Rep {
    ErrorKind kind;
    std::string text;
  };
  explicit Error(std::shared_ptr<const Rep> rep) : rep_(std::move(rep)) {}
  std::shared_ptr<const Rep> rep_;
};

}  // namespace platform::os
