#include "foundation/config/config_duration.h"

#include "foundation/log/logger.h"

namespace utils {

int64_t CheckConfigDuration(int64_t count, Duration unit, std::string_view key, std::string_view log_type) {
  const int64_t most = kMaxConfigDuration / unit;
  if (count <= most) return count;
  AppLog()->WarnTypef(log_type, "[%s]的时长%d超出范围, 按%d处理", key, count, most);
  return most;
}

Duration ConfigDuration(int64_t count, Duration unit, std::string_view key, std::string_view log_type) {
  const int64_t checked = CheckConfigDuration(count, unit, key, log_type);
  return checked > 0 ? checked * unit : Duration::zero();
}

}  // namespace utils
