#include "runtime/core/runtime_clock.h"

namespace utils {

std::shared_ptr<const Clock> SystemClockRef() {
  return std::shared_ptr<const Clock>(&SystemClock(), [](const Clock*) {});
}

}  // namespace utils
