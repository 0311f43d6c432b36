#include "value/coarse_clock.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "support/proc_threads.h"

namespace QjCommonLib {
namespace {

using utils::Millisecond;

TEST(WheelSlotsTest, RecordsOfOneSlotExpireOnTheirOwnVisit) {
  WheelSlots ring(3);
  auto first = ring.File(0, 1);
  auto second = ring.File(0, 2);
  auto third = ring.File(0, 3);
  ring.Tick();  // first visit of slot 0
  EXPECT_TRUE(first->Closed());
  EXPECT_FALSE(second->Closed());
  EXPECT_EQ(ring.Pending(0), 2u);
  ring.Tick();
  ring.Tick();
  EXPECT_FALSE(second->Closed());  // slots 1 and 2 do not touch slot 0
  ring.Tick();                     // second visit
  EXPECT_TRUE(second->Closed());
  EXPECT_FALSE(third->Closed());
  for (int i = 0; i < 3; ++i) ring.Tick();  // third visit
  EXPECT_TRUE(third->Closed());
  EXPECT_EQ(ring.Pending(0), 0u);
}

TEST(WheelSlotsTest, FilingKeepsAscendingOrderAndReusedRecordsStartFresh) {
  WheelSlots ring(2);
  auto late = ring.File(1, 3);
  auto early = ring.File(1, 1);  // filed later, needs fewer visits: goes first
  ring.Tick();                   // slot 0
  ring.Tick();                   // slot 1, first visit
  EXPECT_TRUE(early->Closed());
  EXPECT_FALSE(late->Closed());
  auto again = ring.File(0, 1);  // takes the released record from the pool
  EXPECT_FALSE(again->Closed());
  ring.Tick();
  EXPECT_TRUE(again->Closed());
  ring.ReleaseAll();
  EXPECT_TRUE(late->Closed());
}

TEST(TimeWheelWorkerTest, IntervalBelowTwoMillisecondsBecomesTwo) {
  const struct {
    utils::Duration asked, got;
  } cases[] = {{1 * Millisecond, 2 * Millisecond},
               {utils::Duration::zero(), 2 * Millisecond},
               {-5 * Millisecond, 2 * Millisecond},
               {2 * Millisecond, 2 * Millisecond},
               {7 * Millisecond, 7 * Millisecond}};
  for (const auto& c : cases) {
    auto w = NewTimeWheelWorker(c.asked, 10, nullptr);
    EXPECT_EQ(w->Interval(), c.got) << c.asked.count();
    EXPECT_EQ(w->MaxTimeout(), 10 * c.got);
  }
  EXPECT_EQ(NewTimeWheelWorker(2 * Millisecond, 0, nullptr)->SlotCount(), 1);
}

TEST(TimeWheelWorkerTest, SleepReturnsAfterItsTicksAndStopWakesSleepers) {
  auto w = NewTimeWheelWorker(2 * Millisecond, 8, nullptr);
  const auto start = std::chrono::steady_clock::now();
  w->Sleep(20 * Millisecond);  // more than one turn of the 8-slot wheel
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(18));
  w->Sleep(-1 * Millisecond);  // returns at once

  std::atomic<bool> woke{false};
  std::thread sleeper([&] {
    w->Sleep(utils::Hour);
    woke = true;
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(5));
  w->Stop();  // whether the sleeper has filed its record yet or not, it returns
  sleeper.join();
  EXPECT_TRUE(woke);
  w->Sleep(utils::Second);  // stopped: returns at once
}

TEST(TimeWheelWorkerTest, TickFunctionRunsEveryTickUntilStopped) {
  std::atomic<int> ticks{0};
  auto w = NewTimeWheelWorker(2 * Millisecond, 4, [&] { ++ticks; });
  while (ticks < 3) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  const int wheels = testsupport::ThreadsNamed("timewheel");
  w->Stop();
  const int seen = ticks;
  // The ticking thread has been joined: no tick can come any more.
  EXPECT_EQ(testsupport::ThreadsNamed("timewheel"), wheels - 1);
  EXPECT_EQ(ticks, seen);
}

TEST(CoarseClockTest, CutsToFiftyMilliseconds) {
  const struct {
    int64_t sec, nsec, want_nsec;
  } cases[] = {{10, 0, 0}, {10, 49'999'999, 0}, {10, 50'000'000, 50'000'000}, {-3, 999'999'999, 950'000'000}};
  for (const auto& c : cases) {
    const utils::Time t = CoarseTime(utils::Time::FromUnix(c.sec, c.nsec, utils::Zone::UTC()));
    EXPECT_EQ(t.Unix(), c.sec);
    EXPECT_EQ(t.Nanosecond(), c.want_nsec);
    EXPECT_EQ(t.zone(), utils::Zone::UTC());
  }
}

TEST(CoarseClockTest, ReadingIsRecentStartsLazilyAndRestartsAfterStop) {
  for (int round = 0; round < 2; ++round) {
    const utils::Time now = utils::Time::Now();
    const utils::Time coarse = CoarseNow();
    EXPECT_EQ(coarse.Nanosecond() % 50'000'000, 0);
    EXPECT_FALSE(coarse.After(now.Add(utils::Second)));
    EXPECT_LT(now.Sub(coarse), 600 * Millisecond);
    EXPECT_EQ(DefaultWheelWorker()->MaxTimeout(), utils::Hour);
    StopCoarseClock();
  }
}

}  // namespace
}  // namespace QjCommonLib
