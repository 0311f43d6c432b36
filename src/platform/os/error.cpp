#include "platform/os/error.h"

namespace platform::os {

Error Error::New(ErrorKind kind, std::string text) {
  // A failure is never of the kind of success.
  if (kind == ErrorKind::kNone) kind = ErrorKind::kOther;
  return Error(std::make_shared<const Rep>(Rep{kind, std::move(text)}));
}

const std::string& Error::Text() const {
  static const std::string empty;
  return rep_ ? rep_->text : empty;
}

Error Error::Prefixed(std::string_view prefix) const {
  if (Ok()) return {};
  std::string text(prefix);
  text += rep_->text;
  return New(rep_->kind, std::move(text));
}

}  // namespace platform::os
