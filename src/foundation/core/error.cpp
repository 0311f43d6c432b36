#include "foundation/core/error.h"

namespace utils {

const Error& UnChangedErr() {
  static const Error err = Error::New("UnChangedErr");
  return err;
}

}  // namespace utils
