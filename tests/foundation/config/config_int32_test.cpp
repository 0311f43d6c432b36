// The one range check of 32-bit counts from configuration.
#include "foundation/config/config_int32.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

namespace {

TEST(ConfigInt32, ValuesOutsideInt32AreClampedNotWrapped) {
  constexpr int64_t kMost = std::numeric_limits<int32_t>::max();
  constexpr int64_t kLeast = std::numeric_limits<int32_t>::min();
  struct Case {
    int64_t value;
    int32_t checked;
  };
  const Case cases[] = {
      {0, 0},
      {-1, -1},
      {1024, 1024},
      {kMost, static_cast<int32_t>(kMost)},
      {kLeast, static_cast<int32_t>(kLeast)},
      {kMost + 1, static_cast<int32_t>(kMost)},
      {4294967296, static_cast<int32_t>(kMost)},  // wraps to 0
      {5000000000, static_cast<int32_t>(kMost)},  // wraps to 705032704
      {std::numeric_limits<int64_t>::max(), static_cast<int32_t>(kMost)},
      {kLeast - 1, static_cast<int32_t>(kLeast)},
      {std::numeric_limits<int64_t>::min(), static_cast<int32_t>(kLeast)},
  };
  for (const Case& c : cases) EXPECT_EQ(utils::ConfigInt32(c.value, "k", "t"), c.checked) << c.value;
}

}  // namespace
