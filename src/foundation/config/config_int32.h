// utils::ConfigInt32: the one check that an integer read from configuration passes before it
// becomes a 32-bit count or size (a queue limit, a number of workers or handles). The readers
// give 64-bit integers; converting one outside int32's range would wrap it (5000000000 becomes
// 705032704, 4294967296 becomes 0, which can turn "no limit" into "refuse everything" or a
// small limit into a negative one). So a value outside the range is clamped to the nearer bound
// with the warning "[%s]的数值%d超出范围, 按%d处理" (key, value, clamped value; log type given by
// the caller). Values inside the range are returned unchanged: each reader applies its own rule
// for zero and negative values.
#pragma once

#include <cstdint>
#include <string_view>

namespace utils {

int32_t ConfigInt32(int64_t value, std::string_view key, std::string_view log_type);

}  // namespace utils
