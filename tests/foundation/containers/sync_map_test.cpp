#include "foundation/containers/sync_map.h"

#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace {

using utils::SyncMap;
using utils::SyncMapLength;
using utils::Variant;

std::map<int, int> Contents(const SyncMap& m) {
  std::map<int, int> out;
  m.Range([&](const Variant& k, const Variant& v) {
    EXPECT_TRUE(out.emplace(*k.Get<int>(), *v.Get<int>()).second) << "key seen twice";
    return true;
  });
  return out;
}

// Random operations on few keys drive the map through every state (new keys in dirty, misses,
// promotion, deletion, expunging on rebuild, un-expunging); a plain map is the reference.
TEST(SyncMap, AgreesWithAPlainMapUnderRandomOperations) {
  for (unsigned seed = 1; seed <= 20; ++seed) {
    std::mt19937 rng(seed);
    SyncMap m;
    std::map<int, int> model;
    for (int step = 0; step < 2000; ++step) {
      const int key = static_cast<int>(rng() % 12);
      const int value = static_cast<int>(rng() % 1000);
      switch (rng() % 5) {
        case 0:
          m.Store(key, value);
          model[key] = value;
          break;
        case 1: {
          auto [actual, loaded] = m.LoadOrStore(key, value);
          auto [it, added] = model.emplace(key, value);
          ASSERT_EQ(loaded, !added);
          ASSERT_EQ(actual, Variant(it->second));
          break;
        }
        case 2: {
          auto [prev, found] = m.LoadAndDelete(key);
          auto it = model.find(key);
          ASSERT_EQ(found, it != model.end());
          if (found) {
            ASSERT_EQ(prev, Variant(it->second));
            model.erase(it);
          }
          break;
        }
        case 3:
          ASSERT_EQ(Contents(m), model);
          break;
        default: {
          auto [v, found] = m.Load(key);
          auto it = model.find(key);
          ASSERT_EQ(found, it != model.end()) << "seed " << seed << " step " << step;
          if (found) {
            ASSERT_EQ(v, Variant(it->second));
          }
        }
      }
    }
    EXPECT_EQ(SyncMapLength(m), model.size());
  }
}

TEST(SyncMap, DeletedKeyExpungedByARebuildCanBeStoredAgain) {
  SyncMap m;
  m.Store("A", 1);
  m.Load("A");  // one miss for one dirty key: A moves into the snapshot
  m.LoadAndDelete("A");
  m.Store("B", 2);  // rebuilds dirty, turning A's empty entry expunged
  EXPECT_FALSE(m.Load("A").second);
  m.Store("A", 3);
  EXPECT_EQ(m.Load("A"), std::make_pair(Variant(3), true));
  for (int i = 0; i < 3; ++i) m.Load("x");  // promote again: A must survive it
  EXPECT_EQ(m.Load("A"), std::make_pair(Variant(3), true));
  EXPECT_EQ(m.Load("B"), std::make_pair(Variant(2), true));
}

TEST(SyncMap, KeysOfDifferentKindsAreDifferentAndNoneIsAValue) {
  SyncMap m;
  m.Store("1", "text");
  m.Store(1, "int");
  m.Store(int64_t{1}, "int64");
  m.Store("none", Variant());
  EXPECT_EQ(m.Load(1).first, Variant("int"));
  EXPECT_EQ(m.Load("1").first, Variant("text"));
  EXPECT_EQ(m.Load(int64_t{1}).first, Variant("int64"));
  EXPECT_EQ(m.Load("none"), std::make_pair(Variant(), true));
  EXPECT_EQ(m.LoadOrStore(1, "other"), std::make_pair(Variant("int"), true));
  EXPECT_EQ(m.Load(1).first, Variant("int"));
  EXPECT_EQ(m.LoadAndDelete("1"), std::make_pair(Variant("text"), true));
  EXPECT_EQ(m.LoadAndDelete("1"), std::make_pair(Variant(), false));
  EXPECT_EQ(SyncMapLength(m), 3u);
}

TEST(SyncMap, RangeCallbackMayChangeTheMap) {
  SyncMap m;
  for (int i = 0; i < 10; ++i) m.Store(i, i);
  m.Range([&](const Variant& k, const Variant&) {
    m.Delete(k);
    m.Store(*k.Get<int>() + 100, 0);
    return true;
  });
  for (int i = 0; i < 10; ++i) EXPECT_FALSE(m.Load(i).second);
  EXPECT_EQ(SyncMapLength(m), 10u);
}

TEST(SyncMap, ConcurrentWritersAndReadersKeepEveryValue) {
  SyncMap m;
  constexpr int kThreads = 8, kKeys = 200;
  std::atomic<int> first_stores{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int k = 0; k < kKeys; ++k) {
        if (!m.LoadOrStore(k, t).second) ++first_stores;
        m.Store(std::to_string(t) + "/" + std::to_string(k), k);
        m.Load(k + 1);
        if (k % 3 == 0) m.LoadAndDelete(std::to_string(t) + "/" + std::to_string(k));
      }
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_EQ(first_stores.load(), kKeys);  // each shared key stored exactly once
  for (int t = 0; t < kThreads; ++t) {
    for (int k = 0; k < kKeys; ++k) {
      auto [v, found] = m.Load(std::to_string(t) + "/" + std::to_string(k));
      EXPECT_EQ(found, k % 3 != 0);
      if (found) {
        EXPECT_EQ(v, Variant(k));
      }
    }
  }
}

}  // namespace
