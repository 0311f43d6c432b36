#include "runtime/core/debug_mode.h"

namespace utils {

std::atomic<int> DebugMode{0};

}  // namespace utils
