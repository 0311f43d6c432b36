// The clock that the runtime's pools and wheels read unless a test gives them another.
#pragma once

#include <memory>

#include "foundation/variant/clock.h"

namespace utils {

// SystemClock() as a shared reference (the clock itself is never destroyed).
std::shared_ptr<const Clock> SystemClockRef();

}  // namespace utils
