#include "runtime/core/block_counter.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

#include "runtime/sync_helpers.h"
#include "runtime/timers/cron.h"
#include "support/eventually.h"

namespace utils {
namespace {

using testsupport::Eventually;

TEST(BlockCounter, ThirtyTwoUsesGoThroughTheThirtyThirdWaits) {
  BlockCounterRef counter = NewBlockCounter(32);
  EXPECT_EQ(counter->String(), "max:32, block cnt:0\r\n");
  std::vector<BlockItemRef> items;
  for (int i = 0; i < 32; ++i) items.push_back(counter->BeginUse2());
  EXPECT_EQ(counter->UseCnt(), 32);
  EXPECT_FALSE(counter->TryBeginUse());
  std::atomic<bool> got{false};
  std::thread waiter([&] {
    BlockItemRef item = counter->BeginUse2();
    got = true;
    EXPECT_TRUE(item->EndUse());
  });
  ASSERT_TRUE(Eventually([&] { return counter->WaitCnt() == 1; }));
  EXPECT_FALSE(got);
  EXPECT_EQ(counter->UseCnt(), 32);
  EXPECT_TRUE(items[5]->EndUse());
  ASSERT_TRUE(Eventually([&] { return got.load(); }));
  waiter.join();
  EXPECT_EQ(counter->UseCnt(), 31);
  for (auto& item : items) item->EndUse();
  EXPECT_EQ(counter->UseCnt(), 0);
}

// A bounded taker gives up with nothing, and leaving the line holds up no one behind it.
TEST(BlockCounter, TakerThatGivesUpLeavesTheLine) {
  BlockCounterRef counter = NewBlockCounter(1);
  BlockItemRef held = counter->BeginUse2();
  EXPECT_FALSE(counter->BeginUse2For(std::chrono::milliseconds(10)));  // first in line
  std::atomic<bool> got{false};
  std::thread waiter([&] {
    BlockItemRef item = counter->BeginUse2();
    got = true;
    EXPECT_TRUE(item->EndUse());
  });
  ASSERT_TRUE(Eventually([&] { return counter->WaitCnt() == 1; }));  // the waiter takes its place in line
  EXPECT_FALSE(counter->BeginUse2For(std::chrono::milliseconds(10)));  // behind the waiter
  EXPECT_TRUE(held->EndUse());
  ASSERT_TRUE(Eventually([&] { return got.load(); }));
  waiter.join();
  EXPECT_EQ(counter->UseCnt(), 0);
  EXPECT_TRUE(counter->TryBeginUse());  // nobody waits any more
  EXPECT_TRUE(counter->EndUse());
}

// Each token given back goes to the waiter that came first, also past one that gave up, and a
// taker arriving meanwhile does not overtake the line.
TEST(BlockCounter, TokensGoToWaitersInArrivalOrder) {
  constexpr int kWaiters = 6;
  BlockCounterRef counter = NewBlockCounter(2);
  std::vector<BlockItemRef> held{counter->BeginUse2(), counter->BeginUse2()};
  std::mutex mu;
  std::vector<int> served;
  std::vector<std::thread> waiters;
  std::atomic<int> gave_up{0};
  for (int i = 0; i < kWaiters; ++i) {
    waiters.emplace_back([&, i] {
      if (i == 2) {  // gives up while in line
        EXPECT_FALSE(counter->BeginUse2For(std::chrono::seconds(1)));
        gave_up = 1;
        return;
      }
      BlockItemRef item = counter->BeginUse2();
      std::lock_guard lock(mu);
      served.push_back(i);
      held.push_back(item);
    });
    ASSERT_TRUE(Eventually([&] { return counter->WaitCnt() == i + 1 - gave_up; }));
  }
  ASSERT_TRUE(Eventually([&] { return gave_up == 1 && counter->WaitCnt() == kWaiters - 1; }));
  EXPECT_FALSE(counter->TryBeginUse());
  for (int round = 0; round < kWaiters - 1; ++round) {
    BlockItemRef item;
    {
      std::lock_guard lock(mu);
      item = held.front();
      held.erase(held.begin());
    }
    EXPECT_TRUE(item->EndUse());
    ASSERT_TRUE(Eventually([&] {
      std::lock_guard lock(mu);
      return served.size() == static_cast<size_t>(round + 1);
    }));
  }
  for (auto& t : waiters) t.join();
  EXPECT_EQ(served, (std::vector<int>{0, 1, 3, 4, 5}));
  EXPECT_EQ(counter->WaitCnt(), 0);
  EXPECT_EQ(counter->UseCnt(), 2);
  for (auto& item : held) EXPECT_TRUE(item->EndUse());
  EXPECT_EQ(counter->UseCnt(), 0);
}

TEST(BlockCounter, StringListsRecordedUsesOldestFirst) {
  BlockCounterRef counter = NewBlockCounter(32);
  counter->ConfigID("db");
  BlockItemRef first = counter->BeginUse2();
  BlockItemRef second = counter->BeginUse2();
  counter->BeginUse();  // counted, not listed
  first->SetDebugInfo("[t]:select 1");
  const std::string s = counter->String();
  EXPECT_EQ(s.rfind("max:32, block cnt:3\r\nid:" + std::to_string(first->id) + ", start block time:", 0), 0u) << s;
  const size_t at_first = s.find("debuginfo:[t]:select 1, callstack:\r\n");
  const size_t at_second = s.find("id:" + std::to_string(second->id) + ", ");
  ASSERT_NE(at_first, std::string::npos);
  ASSERT_NE(at_second, std::string::npos);
  EXPECT_LT(at_first, at_second);
  EXPECT_EQ(second->id, first->id + 1);
  EXPECT_EQ(s.substr(s.size() - 4), "\r\n\r\n");
}

TEST(BlockCounter, UnmatchedEndsAreRefusedNotBlocking) {
  BlockCounterRef counter = NewBlockCounter(2);
  EXPECT_FALSE(counter->EndUse());
  BlockItemRef item = counter->BeginUse2();
  EXPECT_TRUE(item->EndUse());
  EXPECT_FALSE(item->EndUse());
  EXPECT_EQ(counter->UseCnt(), 0);
  EXPECT_EQ(counter->String(), "max:2, block cnt:0\r\n");
  EXPECT_TRUE(counter->TryBeginUse());
  EXPECT_TRUE(counter->EndUse());
}

TEST(Cron, ALongRunSkipsTheRunsDueMeanwhileInsteadOfQueueingOrOverlapping) {
  CronRef cron = NewCron();
  ASSERT_TRUE(cron);
  EXPECT_EQ(cron->tw->RollTime(), 200 * Millisecond);
  runtimetest::Gate gate;
  std::atomic<int> in_flight{0}, max_in_flight{0}, runs{0};
  runtimetest::AtScopeExit stop{[&] {
    gate.Open();
    cron->Stop();
  }};
  cron->tw->AddTaskAfterInterval("job", Duration(0), 200 * Millisecond, [&] {
    const int now = ++in_flight;
    if (now > max_in_flight) max_in_flight = now;
    ++runs;
    if (runs == 1) gate.Wait();  // the first run outlasts several intervals
    --in_flight;
    return true;
  });
  ASSERT_TRUE(Eventually([&] { return cron->tw->SkippedRuns() >= 2; }, std::chrono::seconds(10)));
  EXPECT_EQ(in_flight, 1);
  EXPECT_EQ(cron->workers->TaskCnt(), 0);  // nothing queued behind the run in flight
  gate.Open();
  ASSERT_TRUE(Eventually([&] { return runs >= 4; }, std::chrono::seconds(10)));
  EXPECT_EQ(max_in_flight, 1);
  EXPECT_NE(cron->StatusString().find("当前工作纤程:"), std::string::npos);
}

TEST(Cron, DefaultCronIsMadeOnce) {
  ASSERT_TRUE(CheckDefaultCron());
  EXPECT_EQ(DefaultCron(), MustDefaultCron());
  EXPECT_EQ(DefaultCron()->workers->GetChannelMaxQueueSize(), 8192);
}

}  // namespace
}  // namespace utils
