// Maps are read in time linear in their size by the MessagePack, BSON and YAML readers, keeping the
// rule for repeated keys (the later value goes to the earlier member's place).
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <string>

#include "codec_fixture.h"
#include "tree_fixture.h"

namespace qjsvalue {
namespace {

using testing::NewDoc;

std::string Key(size_t i) { return "key" + std::to_string(i); }

// A map of the keys, each holding its number; the key of repeat (when given) comes again last
// with the value -1.
utils::Bytes MsgPackMap(size_t n, int64_t repeat = -1) {
  const size_t count = n + (repeat >= 0 ? 1 : 0);
  utils::Bytes b = {0xDF, static_cast<uint8_t>(count >> 24), static_cast<uint8_t>(count >> 16),
                    static_cast<uint8_t>(count >> 8), static_cast<uint8_t>(count)};
  auto pair = [&](const std::string& k, int32_t v) {
    b.push_back(static_cast<uint8_t>(0xA0 | k.size()));
    b.insert(b.end(), k.begin(), k.end());
    b.push_back(0xD2);
    for (int s = 24; s >= 0; s -= 8) b.push_back(static_cast<uint8_t>(static_cast<uint32_t>(v) >> s));
  };
  for (size_t i = 0; i < n; ++i) pair(Key(i), static_cast<int32_t>(i));
  if (repeat >= 0) pair(Key(static_cast<size_t>(repeat)), -1);
  return b;
}

utils::Bytes BsonMap(size_t n, int64_t repeat = -1) {
  utils::Bytes b(4, 0);
  auto element = [&](const std::string& k, int32_t v) {
    b.push_back(0x10);
    b.insert(b.end(), k.begin(), k.end());
    b.push_back(0);
    for (int s = 0; s < 32; s += 8) b.push_back(static_cast<uint8_t>(static_cast<uint32_t>(v) >> s));
  };
  for (size_t i = 0; i < n; ++i) element(Key(i), static_cast<int32_t>(i));
  if (repeat >= 0) element(Key(static_cast<size_t>(repeat)), -1);
  b.push_back(0);
  const auto size = static_cast<uint32_t>(b.size());
  for (int i = 0; i < 4; ++i) b[static_cast<size_t>(i)] = static_cast<uint8_t>(size >> (8 * i));
  return b;
}

std::string YamlMap(size_t n, int64_t repeat = -1) {
  std::string y;
  for (size_t i = 0; i < n; ++i) y += Key(i) + ": " + std::to_string(i) + "\n";
  if (repeat >= 0) y += Key(static_cast<size_t>(repeat)) + ": -1\n";
  return y;
}

struct Codec {
  const char* name;
  std::function<utils::Error(QjValue&, size_t n, int64_t repeat)> load;
};

const Codec kCodecs[] = {
    {"msgpack", [](QjValue& d, size_t n, int64_t r) { return d.LoadFromMsgPack(MsgPackMap(n, r), false); }},
    {"bson", [](QjValue& d, size_t n, int64_t r) { return d.LoadFromBson(BsonMap(n, r), false); }},
    {"yaml", [](QjValue& d, size_t n, int64_t r) { return d.LoadFromYaml(YamlMap(n, r)); }},
};

TEST(MapReadTime, RepeatedKeysKeepTheirPlaceInLargeMaps) {
  for (const Codec& c : kCodecs) {
    for (const size_t n : {size_t{5}, size_t{40}}) {  // searched directly and through the index
      ValueRef doc = NewDoc();
      ASSERT_TRUE(c.load(*doc, n, 3).Ok()) << c.name;
      ASSERT_EQ(doc->Count(), n) << c.name;
      EXPECT_EQ(doc->KeyNameByIndex(3), "key3") << c.name;
      EXPECT_EQ(doc->IntByName("key3", 0), -1) << c.name;
      EXPECT_EQ(doc->IntByName(Key(n - 1), 0), static_cast<int>(n - 1)) << c.name;
    }
  }
}

// The time for a map of 64,000 keys over the time for one of 8,000: about 8 when reading is
// linear, about 64 when each member is attached through a search of those before it. The best of
// a few runs, with a bound far above 8, keeps a loaded machine and an emulated one (the YAML case
// measured 33 under qemu, where the larger map's allocations cost more) from failing it.
TEST(MapReadTime, EightTimesTheKeysTakesAboutEightTimesTheTime) {
  constexpr size_t kSmall = 8000;
  constexpr size_t kLarge = 64000;
  constexpr double kBound = 48;
  for (const Codec& c : kCodecs) {
    auto best = [&](size_t n) {
      double fastest = 1e300;
      for (int run = 0; run < 3; ++run) {
        ValueRef doc = NewDoc();
        const auto t0 = std::chrono::steady_clock::now();
        const utils::Error err = c.load(*doc, n, -1);
        const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        EXPECT_TRUE(err.Ok()) << c.name;
        EXPECT_EQ(doc->Count(), n) << c.name;
        fastest = std::min(fastest, s);
      }
      return fastest;
    };
    const double small = best(kSmall);
    const double large = best(kLarge);
    EXPECT_LT(large / small, kBound) << c.name << ": " << small << " s for " << kSmall << " keys, " << large
                                     << " s for " << kLarge;
  }
}

}  // namespace
}  // namespace qjsvalue
