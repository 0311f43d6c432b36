#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "runtime/core/safe_list.h"
#include "runtime/core/sync_cycle_list.h"

namespace utils {
namespace {

std::vector<std::string> Texts(const SyncCycleList& l, bool desc = false) {
  std::vector<std::string> out;
  auto collect = [&](const VariantList& e) {
    out.push_back(e.empty() ? "" : e[0].String());
    return true;
  };
  if (desc) l.RangeDesc(collect);
  else l.Range(collect);
  return out;
}

TEST(SyncCycleList, TrimsOldestAndReportsEachDroppedEntry) {
  SyncCycleList l;
  std::vector<VariantList> dropped;
  l.OnRemoveEvent = [&](const VariantList& e) { dropped.push_back(e); };
  l.ConfigMaxSize(3);
  l.Push("a", 1);
  l.Push("b", 2);
  l.Push("c", 3);
  l.Push("d", 4);
  EXPECT_EQ(Texts(l), (std::vector<std::string>{"b", "c", "d"}));
  ASSERT_EQ(dropped.size(), 1u);
  EXPECT_EQ(dropped[0], (VariantList{"a", 1}));
  EXPECT_EQ(Texts(l, true), (std::vector<std::string>{"d", "c", "b"}));
  EXPECT_EQ(l.PeekFirst().value()[0], Variant("b"));
}

TEST(SyncCycleList, UnboundedWithLimitZero) {
  SyncCycleList l;
  l.ConfigMaxSize(0);
  for (int i = 0; i < 3000; ++i) l.Push(i);
  EXPECT_EQ(l.Count(), 3000);
}

TEST(SyncCycleList, WalksCountCallsAndStopOnFalse) {
  SyncCycleList l;
  int calls = 0;
  EXPECT_EQ(l.Range([&](const VariantList&) { return ++calls, true; }), 0);
  EXPECT_EQ(calls, 0);
  l.Push("a");
  l.Push("b");
  l.Push("c");
  EXPECT_EQ(l.Range([&](const VariantList& e) { return e[0] != Variant("b"); }), 2);
  EXPECT_EQ(l.RangeDesc([&](const VariantList&) { return false; }), 1);
}

TEST(SyncCycleList, ClearFiresTheEventForEveryEntryAndCallbacksMayUseTheList) {
  SyncCycleList l;
  int events = 0;
  l.OnRemoveEvent = [&](const VariantList&) {
    ++events;
    (void)l.Count();  // no lock is held during the event
  };
  for (int i = 0; i < 5; ++i) l.Push(i);
  l.Range([&](const VariantList&) {
    l.Push("x");  // affects later walks only
    return true;
  });
  EXPECT_EQ(l.Count(), 10);
  EXPECT_EQ(l.Clear(), 10);
  EXPECT_EQ(events, 10);
  EXPECT_FALSE(l.RemoveFirst());
}

TEST(SafeList, EqualityIsByKindAndValue) {
  SafeList<> l;
  l.Add("x");
  l.Add("1");
  EXPECT_FALSE(l.AddIfNoExists("x"));
  EXPECT_TRUE(l.AddIfNoExists(1));
  EXPECT_TRUE(l.Exists(1));
  EXPECT_EQ(l.Count(), 3);
}

TEST(SafeList, RemoveTakesOnlyTheFirstEqualValue) {
  SafeList<> l;
  for (const char* v : {"a", "b", "a", "c"}) l.Add(v);
  EXPECT_TRUE(l.Remove("a"));
  EXPECT_FALSE(l.Remove("zz"));
  std::vector<std::string> seen;
  l.ForEach([&](const Variant& v) { seen.push_back(v.String()); });
  EXPECT_EQ(seen, (std::vector<std::string>{"b", "a", "c"}));
  int calls = 0;
  l.Range([&](const Variant& v) {
    ++calls;
    l.Remove(v);  // the walk runs on a copy
    return calls < 2;
  });
  EXPECT_EQ(calls, 2);
  EXPECT_EQ(l.Count(), 1);
  l.Clear();
  EXPECT_EQ(l.Count(), 0);
}

}  // namespace
}  // namespace utils
