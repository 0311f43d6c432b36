// utils::ConfigDuration: the one check that a count of seconds (or another unit) read from
// configuration or a request passes before it becomes a Duration. A count is multiplied into
// nanoseconds in a signed 64-bit integer, which holds about 292 years; an unchecked count of
// ten billion seconds overflows it (undefined behaviour, in practice a negative or tiny period
// that spins a thread). So a count above kMaxConfigDuration (ten years) is clamped to it with
// the warning "[%s]的时长%d超出范围, 按%d处理" (key, count, clamped count; log type given by the
// caller). Counts of zero or below are returned unchanged: each reader has its own rule for them
// ("no task", "at once", a default), applied by the caller before any arithmetic.
#pragma once

#include <cstdint>
#include <string_view>

#include "foundation/variant/date_time.h"

namespace utils {

inline constexpr Duration kMaxConfigDuration = 10 * 366 * 24 * Hour;

// count, or the largest count of unit within kMaxConfigDuration when count is larger (logged).
int64_t CheckConfigDuration(int64_t count, Duration unit, std::string_view key, std::string_view log_type);

// CheckConfigDuration, then the duration of a count above zero; zero for a count of zero or below.
Duration ConfigDuration(int64_t count, Duration unit, std::string_view key, std::string_view log_type);

}  // namespace utils
