// The one range check of durations from configuration and requests.
#include "foundation/config/config_duration.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

namespace {

TEST(ConfigDuration, CountsAboveTenYearsAreClampedOthersKept) {
  const int64_t most_secs = utils::kMaxConfigDuration / utils::Second;
  EXPECT_EQ(most_secs, 316224000);
  struct Case {
    int64_t count;
    utils::Duration unit;
    int64_t checked;
    utils::Duration duration;
  };
  const Case cases[] = {
      {5, utils::Second, 5, 5 * utils::Second},
      {0, utils::Second, 0, utils::Duration::zero()},
      {-3, utils::Second, -3, utils::Duration::zero()},
      {std::numeric_limits<int64_t>::min(), utils::Second, std::numeric_limits<int64_t>::min(), utils::Duration::zero()},
      {most_secs, utils::Second, most_secs, utils::kMaxConfigDuration},
      {most_secs + 1, utils::Second, most_secs, utils::kMaxConfigDuration},
      {10000000000, utils::Second, most_secs, utils::kMaxConfigDuration},
      {std::numeric_limits<int64_t>::max(), utils::Second, most_secs, utils::kMaxConfigDuration},
      {std::numeric_limits<int64_t>::max(), utils::Millisecond, most_secs * 1000, utils::kMaxConfigDuration},
      {250, utils::Millisecond, 250, 250 * utils::Millisecond},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(utils::CheckConfigDuration(c.count, c.unit, "k", "t"), c.checked) << c.count;
    EXPECT_EQ(utils::ConfigDuration(c.count, c.unit, "k", "t"), c.duration) << c.count;
  }
}

}  // namespace
