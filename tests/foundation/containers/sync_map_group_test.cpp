#include "foundation/containers/sync_map_group.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "foundation/containers/compare_less.h"

namespace {

using utils::CompareLess;
using utils::GSyncMap;
using utils::GSyncMapGroup;
using utils::Variant;
using utils::VariantList;

// A value that sorts by rank and matches searches for its tag.
class Ranked : public utils::Object, public utils::ICompareLess, public utils::ISearchVal {
 public:
  Ranked(int rank, std::string tag) : rank_(rank), tag_(std::move(tag)) {}
  bool CompareLess(const Variant& other) const override {
    const auto* o = other.Get<utils::ObjectRef>();
    const auto* r = o ? dynamic_cast<const Ranked*>(o->get()) : nullptr;
    return r != nullptr && rank_ < r->rank_;
  }
  bool SearchVal(const Variant& search) const override { return search == Variant(tag_); }
  int rank() const { return rank_; }

 private:
  int rank_;
  std::string tag_;
};

int RankOf(const Variant& v) { return dynamic_cast<const Ranked&>(**v.Get<utils::ObjectRef>()).rank(); }

TEST(GSyncMapGroup, ConcurrentLoadOrStoreFunc2StoresOneCandidateAndReleasesTheOthers) {
  GSyncMapGroup g;
  constexpr int kThreads = 16;
  std::atomic<int> created{0}, released{0}, stored_here{0};
  std::atomic<bool> go{false};
  std::vector<Variant> results(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      while (!go) std::this_thread::yield();
      auto [value, loaded] = g.LoadOrStoreFunc2(
          "k",
          [&] {
            ++created;
            return Variant(std::to_string(t));
          },
          [&](const Variant& lost) {
            EXPECT_NE(lost, g.Get("k", Variant()));  // the loser, never the stored value
            ++released;
          });
      if (!loaded) ++stored_here;
      results[t] = value;
    });
  }
  go = true;
  for (auto& th : threads) th.join();
  EXPECT_EQ(stored_here.load(), 1);
  EXPECT_EQ(released.load(), created.load() - 1);
  for (const auto& r : results) EXPECT_EQ(r, g.Get("k", Variant()));
  EXPECT_EQ(g.Count(), 1u);
}

TEST(GSyncMapGroup, LoadOrStoreFunc2LosingToAStoreReleasesItsCandidate) {
  GSyncMapGroup g;
  Variant released;
  auto [value, loaded] = g.LoadOrStoreFunc2(
      "k",
      [&] {
        g.Store("k", "stored meanwhile");  // create runs without the map's lock
        return Variant("candidate");
      },
      [&](const Variant& v) { released = v; });
  EXPECT_TRUE(loaded);
  EXPECT_EQ(value, Variant("stored meanwhile"));
  EXPECT_EQ(released, Variant("candidate"));
  EXPECT_EQ(g.LoadOrStoreFunc(
                "k", [] { return Variant("unused"); }, nullptr),
            Variant("stored meanwhile"));
}

TEST(GSyncMapGroup, SingleKeyOperations) {
  GSyncMapGroup g;
  g.Set("n", "42");
  g.Store("f", 2.6);
  EXPECT_TRUE(g.Contain("n"));
  EXPECT_EQ(g.Get("absent", "def"), Variant("def"));
  EXPECT_EQ(g.AsInt32("n", -1), 42);
  EXPECT_EQ(g.AsInt32("f", -1), 3);
  EXPECT_EQ(g.AsInt32("absent", -1), -1);
  EXPECT_EQ(g.AsString("f", "d"), "2.600000");
  EXPECT_EQ(g.AsString("absent", "d"), "d");
  EXPECT_EQ(g.LoadOrStore("n", 1), std::make_pair(Variant("42"), true));
  EXPECT_TRUE(g.RemoveEx("n"));
  EXPECT_FALSE(g.RemoveEx("n"));
  EXPECT_EQ(g.RemoveAndGet("f"), std::make_pair(Variant(2.6), true));
  EXPECT_EQ(g.RemoveAndGet("f"), std::make_pair(Variant(), false));
  for (int i = 0; i < 5; ++i) g.Set(i, i);
  g.Remove(0);
  EXPECT_EQ(g.Count(), 4u);
  g.Clear();
  EXPECT_EQ(g.Count(), 0u);
}

TEST(GSyncMapGroup, ValAsStringJoinsTextValuesOnly) {
  GSyncMapGroup g;
  EXPECT_EQ(g.ValAsString(",", nullptr, nullptr), "");
  EXPECT_EQ(g.ValAsString2(",", nullptr, 0), "");
  g.Set(1, "b");
  g.Set(2, "a");
  g.Set(3, "c");
  g.Set(4, 7);  // not text: skipped, no separator
  EXPECT_EQ(g.ValAsString2(",", nullptr, 0), "a,b,c");
  EXPECT_EQ(g.ValAsString2(",", nullptr, 1), "c,b,a");
  EXPECT_EQ(g.ValAsString2(
                "; ", [](const Variant& k, const Variant&) { return k != Variant(2); }, 0),
            "b; c");
}

TEST(GSyncMapGroup, ListsFilterSortAndStop) {
  GSyncMapGroup g;
  g.Set("x", 3);
  g.Set("y", 1);
  g.Set("z", 2);
  EXPECT_EQ(g.FilterAndSort(Variant()), (VariantList{1, 2, 3}));
  EXPECT_EQ(g.ListSorted([](const Variant& a, const Variant& b) { return CompareLess(b, a); }),
            (VariantList{3, 2, 1}));
  EXPECT_EQ(g.List().size(), 3u);
  auto odd = [](const Variant&, const Variant& v) { return *v.Get<int>() % 2 == 1; };
  EXPECT_EQ(g.PickFirst(odd, CompareLess), Variant(1));
  EXPECT_EQ(g.PickFirst([](const Variant&, const Variant&) { return false; }, nullptr), Variant());

  std::vector<std::string> keys;
  g.ListRangeV2(
      nullptr,
      [](const Variant& k1, const Variant&, const Variant& k2, const Variant&) {
        return CompareLess(k2, k1);
      },
      [&](const Variant& k, const Variant&) {
        keys.push_back(*k.Get<std::string>());
        return keys.size() < 2;
      });
  EXPECT_EQ(keys, (std::vector<std::string>{"z", "y"}));

  std::vector<int> seen;
  g.FilterAndSortRange(Variant(), [&](int i, const Variant& v) {
    seen.push_back(i * 10 + *v.Get<int>());
    return i < 1;
  });
  EXPECT_EQ(seen, (std::vector<int>{1, 12}));
}

TEST(GSyncMapGroup, FilterAndSortUsesTheValuesOwnSearchAndOrder) {
  GSyncMapGroup g;
  g.Set(1, std::make_shared<Ranked>(3, "red"));
  g.Set(2, std::make_shared<Ranked>(1, "red"));
  g.Set(3, std::make_shared<Ranked>(2, "blue"));
  g.Set(4, std::make_shared<Ranked>(0, "red"));
  std::vector<int> ranks;
  for (const auto& v : g.FilterAndSort("red")) ranks.push_back(RankOf(v));
  EXPECT_EQ(ranks, (std::vector<int>{0, 1, 3}));
}

TEST(CompareLess, RulesInOrder) {
  const Variant ranked = std::make_shared<Ranked>(5, "");
  struct Case {
    Variant lhs, rhs;
    bool less;
  } cases[] = {
      {"b", "a", false},        {"a", "b", true}, {2, "10", true},  // integer: rhs converted to an integer
      {int64_t{9}, 10.4, true},                                     // int64: rhs rounded to 10
      {1.5f, "1.75", true},                                         // float
      {2.5, int64_t{2}, false},                                     // double
      {"10", "9", true},                                            // texts byte by byte
      {true, false, false},                                         // "true" < "false" as words
      {ranked, ranked, false},                                      // the value's own order
      {3, ranked, true},  // rhs offers it: !(rhs < lhs), and Ranked(5) < 3 is false
  };
  for (const auto& c : cases) {
    EXPECT_EQ(CompareLess(c.lhs, c.rhs), c.less) << c.lhs.String() << " < " << c.rhs.String();
  }
}

TEST(GSyncMap, ConcurrentCallersGetOneGroup) {
  GSyncMap groups;
  std::vector<std::shared_ptr<GSyncMapGroup>> got(8);
  std::vector<std::thread> threads;
  for (size_t i = 0; i < got.size(); ++i)
    threads.emplace_back([&, i] { got[i] = groups.CheckGetGroup("plugs"); });
  for (auto& th : threads) th.join();
  for (const auto& g : got) EXPECT_EQ(g, got[0]);
  EXPECT_NE(groups.CheckGetGroup("other"), got[0]);
}

}  // namespace
