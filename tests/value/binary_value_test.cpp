#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <vector>

#include "support/temp_dir.h"
#include "value/value_cache.h"

namespace qjsvalue {
namespace {

std::vector<uint8_t> Bytes(std::span<const uint8_t> s) { return {s.begin(), s.end()}; }

TEST(BinaryValue, CopyOrShareTheCallersBytes) {
  std::vector<uint8_t> caller = {1, 2, 3};
  ValueRef copied = NewValue(KindBinary);
  copied->SetBinary(caller, true);
  ValueRef not_copied = NewValue(KindBinary);
  not_copied->SetBinary(caller, false);  // the caller's buffer is still copied
  auto shared = std::make_shared<utils::Bytes>(caller);
  ValueRef sharing = NewValue(KindBinary);
  sharing->SetBinaryShared(shared);
  caller[0] = 9;
  (*shared)[0] = 9;
  shared->push_back(4);  // may move the bytes: the node reads through the buffer
  EXPECT_EQ(Bytes(copied->Binary()), (std::vector<uint8_t>{1, 2, 3}));
  EXPECT_EQ(Bytes(not_copied->Binary()), (std::vector<uint8_t>{1, 2, 3}));
  EXPECT_EQ(Bytes(sharing->Binary()), (std::vector<uint8_t>{9, 2, 3, 4}));
  EXPECT_EQ(sharing->BinLen(), 4u);
}

TEST(BinaryValue, ExtensionTypeByte) {
  ValueRef ext = NewValue(KindExt);
  ext->SetExtType(5);
  EXPECT_EQ(ext->BinLen(), 0u);
  EXPECT_EQ(ext->BinExtType(), 5);
  const uint8_t three[] = {7, 8, 9};
  ext->SetBinary(three, false);
  EXPECT_EQ(ext->BinLen(), 3u);
  EXPECT_EQ(Bytes(ext->Binary()), (std::vector<uint8_t>{7, 8, 9}));
  EXPECT_EQ(ext->BinExtType(), 5);
  ext->SetExtType(6);
  EXPECT_EQ(ext->BinExtType(), 6);
  EXPECT_EQ(Bytes(ext->Binary()), (std::vector<uint8_t>{7, 8, 9}));

  ValueRef untyped = NewValue(KindExt);
  untyped->SetBinary(three, true);  // no type yet: becomes plain bytes
  EXPECT_EQ(untyped->Type(), KindBinary);
  EXPECT_EQ(untyped->BinLen(), 3u);
}

TEST(BinaryValue, OtherKindsHaveNoPayload) {
  ValueRef s = NewValue(KindString);
  s->SetText("abc");
  const uint8_t one[] = {1};
  s->SetBinary(one, true);
  s->SetExtType(3);
  EXPECT_TRUE(s->Binary().empty());
  EXPECT_EQ(s->BinLen(), 0u);
  EXPECT_EQ(s->BinExtType(), 0);
  EXPECT_EQ(s->fstrvalue(), "abc");
}

class BinaryFile : public ::testing::Test {
 protected:
  // A folder of the test's own: ctest runs the cases of one fixture in parallel processes.
  testsupport::TempDir dir_;
  std::string path_ = dir_.File("binary_value_test.bin");
};

TEST_F(BinaryFile, SaveAndLoad) {
  const uint8_t data[] = {0, 1, 2, 0xFF};
  ValueRef b = NewValue(KindBinary);
  b->SetBinary(data, true);
  ASSERT_TRUE(b->SaveBinaryToFile(path_).Ok());
  ValueRef back = NewValue(KindBinary);
  ASSERT_TRUE(back->SetBinaryFromFile(path_).Ok());
  EXPECT_EQ(Bytes(back->Binary()), Bytes(data));

  ValueRef ext = NewValue(KindExt);
  ext->SetExtType(9);
  ext->SetBinary(data, true);
  ASSERT_TRUE(ext->SaveBinaryToFile(path_).Ok());  // the data without its type byte
  std::ifstream in(path_, std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), std::string("\0\1\2\xFF", 4));
  ASSERT_TRUE(ext->SetBinaryFromFile(path_).Ok());
  EXPECT_EQ(ext->BinExtType(), 9);
  EXPECT_EQ(Bytes(ext->Binary()), Bytes(data));
}

TEST_F(BinaryFile, ErrorsAndOtherKinds) {
  ValueRef s = NewValue(KindString);
  EXPECT_TRUE(s->SaveBinaryToFile(path_).Ok());
  EXPECT_FALSE(std::ifstream(path_).good());  // no file made
  ValueRef b = NewValue(KindBinary);
  const uint8_t one[] = {1};
  b->SetBinary(one, true);
  EXPECT_EQ(b->SetBinaryFromFile("/nonexistent/f").Text(), "open /nonexistent/f: No such file or directory");
  EXPECT_EQ(b->BinLen(), 1u);  // unchanged
  EXPECT_EQ(b->SaveBinaryToFile("/nonexistent/f").Text(), "open /nonexistent/f: No such file or directory");
}

}  // namespace
}  // namespace qjsvalue
