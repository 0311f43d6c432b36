#include "foundation/config/config_int32.h"

#include <algorithm>
#include <limits>

#include "foundation/log/logger.h"

namespace utils {

int32_t ConfigInt32(int64_t value, std::string_view key, std::string_view log_type) {
  constexpr int64_t kLeast = std::numeric_limits<int32_t>::min();
  constexpr int64_t kMost = std::numeric_limits<int32_t>::max();
  const int64_t clamped = std::clamp(value, kLeast, kMost);
  if (clamped != value) AppLog()->WarnTypef(log_type, "[%s]的数值%d超出范围, 按%d处理", key, value, clamped);
  return static_cast<int32_t>(clamped);
}

}  // namespace utils
