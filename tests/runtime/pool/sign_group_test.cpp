#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <set>

#include "runtime/pool/multi_group_task.h"
#include "runtime/sync_helpers.h"
#include "support/eventually.h"

namespace utils {
namespace {

class SignTest : public ::testing::Test {
 protected:
  void SetUp() override { pool->ConfigMinWork(2).Start(); }
  void TearDown() override {
    gate.Open();
    pool->Stop();
  }
  MultiGroupTaskRef pool = NewMultiGroupTask();
  runtimetest::Gate gate;
};

TEST_F(SignTest, ATriggerCallsEverySignalOfItsGroupThenDone) {
  std::mutex mu;
  std::multiset<std::string> calls;
  for (const char* id : {"s1", "s2", "s3"}) {
    ASSERT_TRUE(pool->SignRegister(id, "grp", [&, id](const VariantList& args) {
      std::lock_guard lock(mu);
      calls.insert(std::string(id) + ":" + args.at(0).String() + args.at(1).String());
    }));
  }
  ASSERT_TRUE(pool->SignRegister("elsewhere", "other", [&](const VariantList&) { FAIL(); }));
  std::atomic<int> done_count{-2};
  Variant done_group;
  ASSERT_TRUE(pool->SignTrigger("grp", [&](const Variant& g, int n) {
    {
      std::lock_guard lock(mu);
      done_group = g;
    }
    done_count = n;
  }, {"a", 7}));
  ASSERT_TRUE(testsupport::Eventually([&] { return done_count == 3; }));
  std::lock_guard lock(mu);
  EXPECT_EQ(calls, (std::multiset<std::string>{"s1:a7", "s2:a7", "s3:a7"}));
  EXPECT_EQ(done_group, Variant("grp"));
  EXPECT_NE(pool->StatusString().find("信号组数量:2, 信号数量:4\r\n"), std::string::npos);
}

TEST_F(SignTest, RegistrationIsOncePerSignalIdAndUnknownGroupsAreNotTriggered) {
  ASSERT_TRUE(pool->SignRegister(1, "g", nullptr));
  EXPECT_FALSE(pool->SignRegister(1, "h", nullptr));
  EXPECT_EQ(pool->SignCount(), 1);
  EXPECT_EQ(pool->SignGroupCount(), 1);
  EXPECT_FALSE(pool->SignTrigger("never", nullptr, {}));
  EXPECT_EQ(pool->GroupStatus("never"), "NULL");
  EXPECT_FALSE(pool->SignUnRegister(2));
}

TEST_F(SignTest, EmptiedGroupsStayUntilCleanUselessUnlessTheRemoveFlagIsZero) {
  ASSERT_TRUE(pool->SignRegister("a", "g1", nullptr));
  ASSERT_TRUE(pool->SignUnRegister("a"));
  EXPECT_EQ(pool->SignGroupCount(), 1);
  pool->CleanUseless();
  EXPECT_EQ(pool->SignGroupCount(), 0);

  pool->ConfigRemoveFlag(0);
  ASSERT_TRUE(pool->SignRegister("b", "g2", nullptr));
  ASSERT_TRUE(pool->SignRegister("c", "g2", nullptr));
  ASSERT_TRUE(pool->SignUnRegister("b"));
  EXPECT_EQ(pool->SignGroupCount(), 1);
  ASSERT_TRUE(pool->SignUnRegister("c"));
  EXPECT_EQ(pool->SignGroupCount(), 0);
  EXPECT_EQ(pool->SignCount(), 0);
}

TEST_F(SignTest, TwoWalksOfOneGroupNeverOverlap) {
  pool->ConfigChannelMaxWorkNum("g", 2);
  std::atomic<bool> inside{false};
  ASSERT_TRUE(pool->SignRegister("slow", "g", [&](const VariantList&) {
    inside = true;
    gate.Wait();
  }));
  std::atomic<int> first{-2}, second{-2};
  ASSERT_TRUE(pool->SignTrigger("g", [&](const Variant&, int n) { first = n; }, {}));
  ASSERT_TRUE(testsupport::Eventually([&] { return inside.load(); }));
  ASSERT_TRUE(pool->SignTrigger("g", [&](const Variant&, int n) { second = n; }, {}));
  ASSERT_TRUE(testsupport::Eventually([&] { return second == -1; }));
  gate.Open();
  ASSERT_TRUE(testsupport::Eventually([&] { return first == 1; }));
}

}  // namespace
}  // namespace utils

namespace utils {
namespace {

// A signal callback holding the last reference to an object whose destructor asks the pool
// about its signals: unregistering it and cleaning its group destroy them after the signal
// tables' lock is given up.
class AsksPoolWhenDestroyed {
 public:
  AsksPoolWhenDestroyed(MultiGroupTask& pool, int* seen) : pool_(pool), seen_(seen) {}
  ~AsksPoolWhenDestroyed() { *seen_ = pool_.SignCount() + 10 * pool_.SignGroupCount(); }

 private:
  MultiGroupTask& pool_;
  int* seen_;
};

TEST_F(SignTest, WhatARemovedSignalHeldIsDestroyedOutsideTheTablesLock) {
  pool->ConfigRemoveFlag(0);
  int seen = -1;
  {
    auto held = std::make_shared<AsksPoolWhenDestroyed>(*pool, &seen);
    ASSERT_TRUE(pool->SignRegister("s", "grp", [held](const VariantList&) {}));
  }
  EXPECT_TRUE(pool->SignUnRegister("s"));
  EXPECT_EQ(seen, 0);  // no signal, and the emptied group went at once
}

}  // namespace
}  // namespace utils
