// zuknet::ListenFailures: which failed listens of a retry loop are reported. A loop that tries
// its listen again and again reports the first failure and each failure whose cause differs from
// the one before it, told by its kind (an address in use, a port the scope refuses, an address
// that does not read, a name without an address); the same cause tried again is not reported
// again, whatever its text. A listen that succeeds ends the run of failures. One loop's own
// value: not shared between threads.
#pragma once

#include <utility>

#include "foundation/core/error.h"

namespace zuknet {

class ListenFailures {
 public:
  // Notes the outcome of one listen (no error: it listens); true when err is to be reported.
  bool Note(const utils::Error& err) {
    const utils::ErrorKind before = std::exchange(last_, err.Kind());
    return err && err.Kind() != before;
  }

 private:
  utils::ErrorKind last_ = utils::ErrorKind::kNone;
};

}  // namespace zuknet
