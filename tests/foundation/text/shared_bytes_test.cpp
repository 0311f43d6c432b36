// SharedBytes and ByteBlock: a filled block is handed on in place unless most of it is empty,
// and a shared buffer lives as long as its last holder.
#include "foundation/text/shared_bytes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>
#include <vector>

namespace {

using utils::ByteBlock;
using utils::SharedBytes;

TEST(SharedBytesTest, ABlockIsHandedOnInPlaceUnlessLessThanHalfOfItWasFilled) {
  struct Case {
    size_t capacity, filled, size;
    bool inPlace;
  };
  for (const Case c : {Case{64, 64, 64, true}, Case{64, 32, 32, true}, Case{64, 31, 31, false}, Case{64, 1, 1, false},
                       Case{64, 100, 64, true}, Case{64, 0, 0, false}, Case{0, 0, 0, false}}) {
    SCOPED_TRACE(testing::Message() << "capacity " << c.capacity << ", filled " << c.filled);
    ByteBlock block(c.capacity);
    ASSERT_EQ(block.capacity(), c.capacity);
    std::iota(block.room().begin(), block.room().end(), uint8_t{1});
    const uint8_t* room = block.room().data();
    const SharedBytes shared = std::move(block).Share(c.filled);
    EXPECT_EQ(block.capacity(), 0u);
    EXPECT_TRUE(block.room().empty());
    ASSERT_EQ(shared.size(), c.size);
    EXPECT_EQ(shared.empty(), c.size == 0);
    if (c.size > 0) {
      EXPECT_EQ(shared.data() == room, c.inPlace);
    }
    std::vector<uint8_t> expected(c.size);
    std::iota(expected.begin(), expected.end(), uint8_t{1});
    EXPECT_TRUE(std::equal(shared.begin(), shared.end(), expected.begin(), expected.end()));
  }
}

TEST(SharedBytesTest, CopiesShareOneBufferThatOutlivesEveryHolderButTheLast) {
  const std::vector<uint8_t> text{'r', 't', 'c', 'm'};
  SharedBytes first = SharedBytes::CopyOf(text);
  EXPECT_NE(first.data(), text.data());
  SharedBytes second = first;
  EXPECT_EQ(second.data(), first.data());
  EXPECT_EQ(first.use_count(), 2);
  first = SharedBytes();
  EXPECT_TRUE(first.empty());
  EXPECT_EQ(first.use_count(), 0);
  EXPECT_EQ(second.use_count(), 1);
  EXPECT_TRUE(std::equal(second.begin(), second.end(), text.begin(), text.end()));
  EXPECT_TRUE(SharedBytes::CopyOf({}).empty());
  EXPECT_TRUE(SharedBytes().span().empty());
}

}  // namespace
