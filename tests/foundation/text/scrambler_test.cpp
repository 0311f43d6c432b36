// The keyed scrambler: its exact byte formula, round trips, and the documented 0/255 clash.
#include "foundation/text/scrambler.h"

#include <gtest/gtest.h>

#include <random>
#include <set>

#include "foundation/text/hex.h"

namespace {

using namespace utils;

// Checks the scrambled bytes against the formula: c = ((prev + p) mod 255) XOR key[i % len].
void ExpectFormula(const std::string& hex, std::string_view text, std::string_view key) {
  ASSERT_EQ(hex.size(), 2 + 2 * text.size());
  ASSERT_EQ(hex.find_first_not_of("0123456789ABCDEF"), std::string::npos) << hex;
  const Bytes b = HexStrToBuf(hex);
  ASSERT_LT(b[0], 255);  // the salt is 0 to 254
  unsigned prev = b[0];
  for (size_t i = 0; i < text.size(); ++i) {
    const unsigned p = static_cast<uint8_t>(text[i]);
    const unsigned k = static_cast<uint8_t>(key[i % key.size()]);
    ASSERT_EQ(b[i + 1], ((prev + p) % 255) ^ k) << i;
    prev = b[i + 1];
  }
}

TEST(Scrambler, HandWorkedVector) {
  // salt 0x10, key 'k' (0x6B), text 'A' (0x41): (0x10 + 0x41) % 255 = 0x51, XOR 0x6B = 0x3A.
  EXPECT_EQ(Decrypt("103A", "k"), "A");
  // salt 0xFE, text 0x05: (0xFE + 0x05) % 255 = 0x04 (no 8-bit wrap before the modulus).
  EXPECT_EQ(Decrypt("FE" + Binary2Hex(Bytes{static_cast<uint8_t>(0x04 ^ 'k')}), "k"), "\x05");
}

TEST(Scrambler, EmptyTextGivesTheSaltOnly) {
  const std::string s = Encrypt("", "key");
  EXPECT_EQ(s.size(), 2u);
  EXPECT_EQ(Decrypt(s, "key"), "");
}

TEST(Scrambler, RoundTripsWithFreshSalts) {
  std::mt19937 rng(8);
  std::set<std::string> outputs;
  for (int round = 0; round < 2000; ++round) {
    std::string text, key;
    for (size_t i = rng() % 40; i > 0; --i) text += static_cast<char>(1 + rng() % 254);
    for (size_t i = 1 + rng() % 9; i > 0; --i) key += static_cast<char>(rng());
    const std::string hex = Encrypt(text, key);
    ExpectFormula(hex, text, key);
    ASSERT_EQ(Decrypt(hex, key), text);
    if (round < 50) outputs.insert(Encrypt("same text", "k"));
  }
  EXPECT_GT(outputs.size(), 1u);
}

TEST(Scrambler, DecryptReadsLooseHex) {
  const std::string hex = Encrypt("identity-01", "secret");
  std::string loose;
  for (size_t i = 0; i < hex.size(); ++i) {
    if (i % 3 == 0) loose += i % 2 ? "\r\n" : " \t";
    loose += static_cast<char>(std::tolower(static_cast<unsigned char>(hex[i])));
  }
  EXPECT_EQ(Decrypt(loose, "secret"), "identity-01");
  EXPECT_EQ(Decrypt(hex + "zz99", "secret"), "identity-01");  // pairs before the junk
  EXPECT_EQ(Decrypt("zz", "secret"), "");
  EXPECT_EQ(Decrypt("", "secret"), "");
  EXPECT_EQ(Decrypt("A", "secret"), "");
}

TEST(Scrambler, ZeroAndMaxBytesScrambleAlike) {
  for (int round = 0; round < 200; ++round) {
    const std::string hex = Encrypt(std::string("a\0b", 3), "k");
    const Bytes b = HexStrToBuf(hex);
    const std::string back = Decrypt(hex, "k");
    ASSERT_EQ(back.size(), 3u);
    EXPECT_EQ(back[0], 'a');
    // The text byte 0 comes back as 255, or as 0 when the scrambled byte before it is 255.
    EXPECT_EQ(static_cast<uint8_t>(back[1]), b[1] == 255 ? 0 : 255);
  }
}

TEST(Scrambler, EmptyKeyIsRefused) {
  EXPECT_EQ(Encrypt("text", ""), "");
  EXPECT_EQ(Decrypt("103A", ""), "");
}

}  // namespace
