// BytesBuilder: the quoted examples byte for byte, refusals outside the content, and random bit
// fields checked against a plain bit-list model.
#include "foundation/text/bytes_builder.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <random>
#include <stdexcept>
#include <vector>

namespace {

using namespace utils;

Bytes Content(const BytesBuilder& b) { return Bytes(b.Bytes().begin(), b.Bytes().end()); }

bool BitAt(const BytesBuilder& b, size_t i) { return (b.Byte(i / 8) >> (7 - i % 8)) & 1; }

BytesBuilder Of(std::initializer_list<uint8_t> bytes) {
  BytesBuilder b;
  for (uint8_t x : bytes) b.WriteByte(x);
  return b;
}

TEST(BytesBuilder, IntegersInBothByteOrders) {
  BytesBuilder b;
  b.WriteUInt16_BE(0x1234);
  EXPECT_EQ(Content(b), (Bytes{0x12, 0x34}));
  b.Reset();
  b.WriteUInt16_LE(0x1234).WriteUInt32_LE(258).WriteUInt32_BE(258);
  EXPECT_EQ(Content(b), (Bytes{0x34, 0x12, 0x02, 0x01, 0x00, 0x00, 0x00, 0x00, 0x01, 0x02}));

  const BytesBuilder r = Of({0x00, 0x00, 0x01, 0x02});
  EXPECT_EQ(r.Uint32_BE(0), 258u);
  EXPECT_EQ(r.Uint16_LE(0), 0u);
  EXPECT_EQ(r.Uint16_BE(2), 0x0102u);
  EXPECT_EQ(r.Uint16_LE(2), 0x0201u);
  // Reading past the content is refused with 0.
  EXPECT_EQ(r.Uint32_BE(1), 0u);
  EXPECT_EQ(r.Uint16_LE(3), 0u);
  EXPECT_EQ(r.Uint16_BE(SIZE_MAX), 0u);
  EXPECT_EQ(r.Byte(4), 0u);

  BytesBuilder w = Of({0, 0, 0, 0});
  w.ReplaceUInt16_BE(0, 0xA1B2).ReplaceUInt16_LE(2, 0xA1B2);
  EXPECT_EQ(Content(w), (Bytes{0xA1, 0xB2, 0xB2, 0xA1}));
  w.ReplaceUInt32_LE(2, 0x01020304);
  EXPECT_EQ(Content(w), (Bytes{0xA1, 0xB2, 0x04, 0x03, 0x02, 0x01}));
  w.ReplaceUInt32_BE(6, 0x01020304);
  EXPECT_EQ(w.Uint32_BE(6), 0x01020304u);
}

TEST(BytesBuilder, ReplaceInsertDelete) {
  BytesBuilder b = Of({1, 2, 3});
  const Bytes three = {7, 8, 9};
  b.Replace(2, three);
  EXPECT_EQ(Content(b), (Bytes{1, 2, 7, 8, 9}));
  b.Replace(b.Len(), three);
  EXPECT_EQ(Content(b), (Bytes{1, 2, 7, 8, 9, 7, 8, 9}));
  b.Replace(100, std::string_view("x"));
  EXPECT_EQ(b.Len(), 9u);

  BytesBuilder d;
  d.AppendStr("abcd").Delete(1, 10);
  EXPECT_EQ(d.String(), "a");
  d.Reset();
  d.AppendStr("abcd").Delete(1, 2);
  EXPECT_EQ(d.String(), "ad");
  d.Reset();
  d.AppendStr("abcd").Delete2End(9);
  EXPECT_EQ(d.String(), "abcd");
  d.Delete2End(2);
  EXPECT_EQ(d.String(), "ab");
  d.Delete(5, 1);  // refused: past the length
  EXPECT_EQ(d.String(), "ab");
  d.Delete(2, SIZE_MAX);
  EXPECT_EQ(d.String(), "ab");

  BytesBuilder i;
  i.AppendStr("ad").Insert(1, std::string_view("bc")).InsertByte(4, 'e').InsertByte(0, '>');
  EXPECT_EQ(i.String(), ">abcde");
  i.Insert(7, std::string_view("zz")).InsertByte(SIZE_MAX, 'z');  // refused
  EXPECT_EQ(i.String(), ">abcde");
  EXPECT_EQ(i.ByteOr(1, 0x20), 'a');
  EXPECT_EQ(i.ByteOr(0, 0x01), '?');
  EXPECT_EQ(i.ByteOr(6, 0xFF), 0u);
  EXPECT_EQ(i.String(), "?abcde");
}

TEST(BytesBuilder, TextsFixedWidthsAndViews) {
  BytesBuilder b;
  b.AppendFixedStrWithZeroByte("abc", 5);
  EXPECT_EQ(Content(b), (Bytes{'a', 'b', 'c', 0, 0}));
  b.Reset();
  b.AppendFixedStrWithZeroByte("abcdef", 4);
  EXPECT_EQ(b.String(), "abcd");
  b.Reset();
  b.AppendFixedStr("abcdef", 4, "");
  EXPECT_EQ(b.String(), "abcdef");
  b.Reset();
  b.AppendFixedStr("ab", 4, "");
  EXPECT_EQ(b.String(), "ab  ");
  EXPECT_EQ(BytesBuilder::Str2FixedBytes("xy", 3), (Bytes{'x', 'y', 0}));
  EXPECT_EQ(BytesBuilder::Str2FixedBytes("xy", 0), Bytes{});

  b.Reset();
  b.AppendStrs("a", std::string("b"), std::string_view("c"));
  b.AppendStrsWithSpliter(", ", "x", "y", "z");
  b.AppendStrsWithSpliter("-");
  b.AppendStrsWithSpliter("-", "only");
  b.Appendf("|%d|%s|%.2f", 42, "t", 2.5);
  EXPECT_EQ(b.String(), "abcx, y, zonly|42|t|2.50");

  BytesBuilder r;
  EXPECT_EQ(r.WriteRune(U'中'), 3);
  EXPECT_EQ(r.WriteRune(0xD800), 3);  // no valid character: U+FFFD
  EXPECT_EQ(r.WriteString("ab"), 2);
  r.WriteBytes(0x30, 0x31);
  EXPECT_EQ(r.String(),
            "中\xEF\xBF\xBD"
            "ab01");
  EXPECT_EQ(r.Write(Bytes{1, 2}), 2);

  const BytesBuilder v = Of({'a', 'b', ' ', '\n', ' '});
  auto span_str = [](std::span<const uint8_t> s) { return std::string(s.begin(), s.end()); };
  EXPECT_EQ(span_str(v.Buff(1, 2)), "b ");
  EXPECT_EQ(span_str(v.Buff(1, 0)), "b \n ");
  EXPECT_EQ(span_str(v.Buff(5, 0)), "");
  EXPECT_TRUE(v.Buff(4, 2).empty());  // refused: leaves the content
  EXPECT_TRUE(v.Buff(6, 0).empty());
  EXPECT_EQ(span_str(v.BuffTrimRight(0, 0, " \n")), "ab");
  EXPECT_EQ(span_str(v.BuffTrimRight(2, 0, " \n")), "");
}

TEST(BytesBuilder, HexAndBase64) {
  BytesBuilder b = Of({0x0A, 0xFF});
  EXPECT_EQ(b.HexString(" "), "0A FF");
  EXPECT_EQ(b.HexString(""), "0AFF");
  const BytesBuilder c = Of({0x0A, 0x0B, 0x0C});
  EXPECT_EQ(c.BufAsHexStr(1, 0, ""), "0B0C");
  EXPECT_EQ(c.BufAsHexStr(0, 2, ":"), "0A:0B");
  EXPECT_EQ(c.BufAsHexStr(1, 9, ""), "0B0C");
  EXPECT_EQ(c.BufAsHexStr(3, 0, ""), "");
  EXPECT_EQ(c.BufAsHexStr(9, 0, ""), "");

  BytesBuilder h;
  EXPECT_EQ(h.WriteWithHexStr("0102 03", 2), 2);
  EXPECT_EQ(Content(h), (Bytes{1, 2}));
  h.Reset();
  EXPECT_EQ(h.WriteWithHexStr("0102 03", 0), 3);
  EXPECT_EQ(Content(h), (Bytes{1, 2, 3}));
  EXPECT_EQ(h.WriteWithHexStr("zz", 0), 0);

  BytesBuilder s;
  s.AppendStr("foobar");
  EXPECT_EQ(s.Base64String(), "Zm9vYmFy");
  BytesBuilder d;
  d.AppendStr(">");
  const Result<int> ok = d.AppendBufFromBase64Str("Zm9vYg==");
  EXPECT_TRUE(ok.err.Ok());
  EXPECT_EQ(ok.value, 4);
  EXPECT_EQ(d.String(), ">foob");
  const Result<int> bad = d.AppendBufFromBase64Str("Zm9v!");
  EXPECT_EQ(bad.value, 0);
  EXPECT_EQ(bad.err.Text(), "illegal base64 data at input byte 4");
  EXPECT_EQ(d.String(), ">foob");
}

TEST(BytesBuilder, StorageRules) {
  BytesBuilder b;
  b.Grow(10);
  EXPECT_EQ(b.Cap(), 10u);
  EXPECT_EQ(b.Len(), 0u);
  b.AppendStr("12345");
  b.Grow(5);  // enough room already
  EXPECT_EQ(b.Cap(), 10u);
  b.Grow(6);
  EXPECT_EQ(b.Cap(), 26u);  // 2 * 10 + 6
  EXPECT_THROW(b.Grow(-1), std::invalid_argument);
  try {
    b.Grow(-1);
  } catch (const std::invalid_argument& e) {
    EXPECT_STREQ(e.what(), "utils.BytesBuilder.Grow: negative count");
  }
  b.Cleanup();
  EXPECT_EQ(b.Len(), 0u);
  EXPECT_EQ(b.Cap(), 26u);
  b.Reset();
  EXPECT_EQ(b.Cap(), 0u);

  BytesBuilder r;
  r.Grow(2);
  r.AppendStr("ab");
  r.WriteRune('c');  // fewer than 4 free: 2 * 2 + 4
  EXPECT_EQ(r.Cap(), 8u);

  BytesBuilder c;
  c.CheckSize(2, 3);
  EXPECT_EQ(Content(c), (Bytes{0, 0, 0, 0, 0}));
  c.CheckSize(0, 1);
  EXPECT_EQ(c.Len(), 5u);
  c.CheckSize(SIZE_MAX, 2);  // no length can reach it: refused
  EXPECT_EQ(c.Len(), 5u);

  BytesBuilder src;
  src.AppendStr("copy");
  BytesBuilder cl = src.Clone();
  cl.AppendStr("!");
  EXPECT_EQ(src.String(), "copy");
  EXPECT_EQ(cl.String(), "copy!");
  BytesBuilder dst;
  dst.AppendStr("old");
  dst.CopyFrom(src).AppendStr("?");
  EXPECT_EQ(dst.String(), "copy?");
  EXPECT_EQ(src.String(), "copy");
  BytesBuilder moved(std::move(dst));
  EXPECT_EQ(moved.String(), "copy?");
  EXPECT_EQ(dst.Len(), 0u);  // NOLINT(bugprone-use-after-move): a moved-from buffer is fresh
  static_assert(!std::is_copy_constructible_v<BytesBuilder>);
  static_assert(!std::is_copy_assignable_v<BytesBuilder>);
}

TEST(BytesBuilder, SaveToFile) {
  char dir_tmpl[] = "/tmp/bytes_builder_testXXXXXX";
  ASSERT_NE(mkdtemp(dir_tmpl), nullptr);
  const std::string path = std::string(dir_tmpl) + "/out.bin";
  const mode_t old = umask(022);
  BytesBuilder b;
  b.AppendStr("hello").WriteByte(0);
  ASSERT_TRUE(b.SaveToFile(path).Ok());
  struct stat st {};
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0644u);
  b.Delete2End(2);
  ASSERT_TRUE(b.SaveToFile(path).Ok());  // truncated
  std::ifstream in(path, std::ios::binary);
  std::string got((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(got, "he");
  const Error err = b.SaveToFile(std::string(dir_tmpl) + "/no/such/dir");
  EXPECT_FALSE(err.Ok());
  EXPECT_EQ(err.Text().rfind("open ", 0), 0u);
  umask(old);
  unlink(path.c_str());
  rmdir(dir_tmpl);
}

TEST(BitFields, QuotedExamples) {
  BytesBuilder b = Of({0x00, 0x00});
  EXPECT_TRUE(b.SetBitU8(0, 4, 3, 5));
  EXPECT_EQ(Content(b), (Bytes{0x0A, 0x00}));
  EXPECT_EQ(b.GetBitU(0, 4, 3), 5u);
  EXPECT_EQ(b.GetBitI(0, 4, 3), -3);
  EXPECT_EQ(b.GetBitUAsInt(0, 4, 3), 5);

  const Bytes f0 = {0xF0};
  EXPECT_EQ(GetBitI32(f0, 0, 4), -1);
  EXPECT_EQ(GetBitI32(std::span<const uint8_t>(Bytes{0xF0, 0x00}), 0, 5), -2);
  EXPECT_EQ(GetBitI32(Bytes{0xFF, 0xFF, 0xFF, 0xFE}, 0, 32), -2);
  EXPECT_EQ(GetBitI32(f0, 0, 0), 0);

  BytesBuilder s = Of({0x00, 0x0F});
  EXPECT_TRUE(s.SetBitI16(0, 0, 4, -1));
  EXPECT_EQ(Content(s), (Bytes{0xF0, 0x0F}));
  EXPECT_TRUE(s.SetBitI32(0, 4, 8, -2));  // 8-bit two's complement 0xFE across the byte border
  EXPECT_EQ(Content(s), (Bytes{0xFF, 0xEF}));
  EXPECT_EQ(s.GetBitI(0, 4, 8), -2);
  EXPECT_EQ(s.GetBitU16(0, 4, 8), 0xFEu);
  EXPECT_TRUE(s.SetBitI64(0, 0, 3, 3));  // positive: the top bit of the field is cleared
  EXPECT_EQ(s.GetBitU(0, 0, 3), 3u);

  Bytes raw = {0x12, 0x34};
  EXPECT_FALSE(SetBitU64(raw, 0, 0, ~0ULL));
  EXPECT_FALSE(SetBitU64(raw, 0, 65, ~0ULL));
  EXPECT_EQ(raw, (Bytes{0x12, 0x34}));
  EXPECT_FALSE(s.SetBitU64(0, 0, 0, 1));
  EXPECT_FALSE(s.SetBitI64(0, 0, 65, -1));

  // Byte offsets: the area starts at the offset.
  BytesBuilder o = Of({0x00, 0x00, 0x00});
  EXPECT_TRUE(o.SetBitU16(1, 0, 16, 0xBEEF));
  EXPECT_EQ(Content(o), (Bytes{0x00, 0xBE, 0xEF}));
  EXPECT_EQ(o.GetBitU64(1, 4, 8), 0xEEu);
  // A field longer than the result keeps its last bits read.
  BytesBuilder l = Of({0xAB, 0xCD, 0xEF});
  EXPECT_EQ(l.GetBitU16(0, 0, 24), 0xCDEFu);
}

TEST(BitFields, OutsideTheContentIsRefused) {
  BytesBuilder b = Of({0xFF, 0xFF});
  EXPECT_FALSE(b.SetBitU8(0, 14, 3, 0));  // bits 14..16: one past the end
  EXPECT_FALSE(b.SetBitU8(2, 0, 1, 0));
  EXPECT_FALSE(b.SetBitU8(SIZE_MAX, 0, 1, 0));
  EXPECT_FALSE(b.SetBitU8(0, SIZE_MAX, 2, 0));
  EXPECT_EQ(Content(b), (Bytes{0xFF, 0xFF}));
  EXPECT_TRUE(b.SetBitU8(0, 14, 2, 0));
  EXPECT_EQ(Content(b), (Bytes{0xFF, 0xFC}));
  EXPECT_EQ(b.GetBitU64(0, 15, 2), 0u);
  EXPECT_EQ(b.GetBitU64(3, 0, 1), 0u);
  EXPECT_EQ(b.GetBitI(0, SIZE_MAX - 1, 8), 0);
  EXPECT_EQ(GetBitU64(Bytes{}, 0, 1), 0u);
  EXPECT_EQ(b.GetBitU64(0, 0, 1000), 0u);
}

// Random fields against a bit-list model: bit i is bit 7 - i % 8 of byte i / 8.
TEST(BitFields, RandomFieldsMatchABitListModel) {
  std::mt19937_64 rng(5);
  for (int round = 0; round < 20000; ++round) {
    const size_t len = rng() % 12;
    BytesBuilder b;
    for (size_t i = 0; i < len; ++i) b.WriteByte(static_cast<uint8_t>(rng()));
    std::vector<bool> model;
    for (uint8_t x : b.Bytes()) {
      for (int k = 7; k >= 0; --k) model.push_back((x >> k) & 1);
    }
    const size_t offset = rng() % (len + 2);
    const size_t bit = rng() % 100;
    const int n = static_cast<int>(rng() % 70);
    const uint64_t v = rng();
    const size_t start = offset * 8 + bit;
    const bool fits = offset <= len && n >= 1 && start + static_cast<size_t>(n) <= len * 8;

    if (rng() % 2) {
      const bool wrote = b.SetBitU64(offset, bit, n, v);
      ASSERT_EQ(wrote, fits && n <= 64);
      if (wrote) {
        for (int k = 0; k < n; ++k) model[start + static_cast<size_t>(k)] = (v >> (n - 1 - k)) & 1;
      }
      for (size_t i = 0; i < model.size(); ++i) ASSERT_EQ(model[i], BitAt(b, i)) << round;
    } else {
      uint64_t want = 0;
      if (fits) {
        for (int k = 0; k < n; ++k) want = want << 1 | model[start + static_cast<size_t>(k)];
      }
      ASSERT_EQ(b.GetBitU64(offset, bit, n), want);
      auto want32 = static_cast<uint32_t>(want);
      if (fits && n <= 31 && (want32 >> (n - 1) & 1)) want32 |= ~((uint32_t{1} << n) - 1);
      ASSERT_EQ(b.GetBitI(offset, bit, n), static_cast<int32_t>(want32));
    }
  }
}

}  // namespace
