#include "foundation/core/error.h"

namespace utils {

const std::string& Error::Text() const {
  static const std::string empty;
  return msg_ ? *msg_ : empty;
}

const Error& UnChangedErr() {
  static const Error err = Error::New("UnChangedErr");
  return err;
}

}  // namespace utils
