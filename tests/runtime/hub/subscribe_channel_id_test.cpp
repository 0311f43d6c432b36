#include "runtime/hub/subscribe_channel_id.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace utils {
namespace {

// Every byte of an id takes part in the comparison and the hash, at every length the pieces are
// cut differently (single bytes, two halves, eight-byte words with an overlapping last one).
TEST(ChannelIdTest, EveryByteCountsAtEveryLength) {
  for (size_t n = 0; n <= 26; ++n) {
    std::string id;
    for (size_t i = 0; i < n; ++i) id += static_cast<char>('a' + i % 26);
    const std::string same = id;  // another buffer
    EXPECT_TRUE(channel_id::Equal(id, same)) << n;
    EXPECT_EQ(channel_id::Hash(id), channel_id::Hash(same)) << n;
    std::set<size_t> hashes{channel_id::Hash(id)};
    for (size_t at = 0; at < n; ++at) {
      std::string other = id;
      other[at] = static_cast<char>(other[at] ^ 0x20);  // the letter's other case
      EXPECT_FALSE(channel_id::Equal(id, other)) << n << " at " << at;
      hashes.insert(channel_id::Hash(other));
    }
    EXPECT_EQ(hashes.size(), n + 1) << n;
    EXPECT_FALSE(channel_id::Equal(id, id + "a")) << n;
    EXPECT_FALSE(channel_id::Equal(id + std::string(1, '\0'), id + std::string(1, '\1'))) << n;
  }
}

}  // namespace
}  // namespace utils
