#include "runtime/wheel/time_wheel.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "foundation/text/date_helpers.h"
#include "runtime/pool/multi_group_task.h"
#include "runtime/sync_helpers.h"
#include "runtime/timers/default_time_wheel.h"
#include "runtime/timers/timer.h"
#include "runtime/wheel/tw_slot.h"
#include "support/eventually.h"

namespace utils {
namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;
constexpr Duration kRoll = 100 * Millisecond;

Time At(int64_t unix_sec, int64_t ms) { return Time::FromUnix(unix_sec, ms * 1000000, Zone::UTC()); }

TEST(TimeWheelSlots, CalcuTWSlotTable) {
  const Time now = At(1600000000, 0);
  struct Case {
    int64_t current;
    Duration ahead;
    int64_t slot, laps;
  };
  const Case cases[] = {
      {0, milliseconds(2050), 20, 0},     // 20 steps
      {5, seconds(250), 457, 2},          // 2500 steps: 5 + 452
      {1000, milliseconds(3000), 6, 0},   // wraps round the ring
      {7, milliseconds(102400), 7, 1},    // a whole turn lands in the current slot
      {7, milliseconds(50), 7, 0},        // less than one step
      {0, milliseconds(204799), 1023, 1}, // 2047 steps
  };
  for (const Case& c : cases) {
    TWSlot r = CalcuTWSlot(c.current, 1024, now, now.Add(c.ahead), kRoll);
    EXPECT_FALSE(r.err);
    EXPECT_EQ(r.slot, c.slot) << c.ahead.count();
    EXPECT_EQ(r.laps, c.laps) << c.ahead.count();
  }
  // A slot count that is not a power of two: 2500 steps from slot 5 of 1000.
  const TWSlot odd = CalcuTWSlot(5, 1000, now, now.Add(seconds(250)), kRoll);
  EXPECT_EQ(odd.slot, 505);
  EXPECT_EQ(odd.laps, 2);
  // Rounded up, a record is never visited before its time; a whole number of steps stays.
  EXPECT_EQ(CalcuTWSlot(0, 1024, now, now.Add(milliseconds(2050)), kRoll, true).slot, 21);
  EXPECT_EQ(CalcuTWSlot(0, 1024, now, now.Add(milliseconds(2000)), kRoll, true).slot, 20);
  TWSlot late = CalcuTWSlot(0, 1024, now, now.Add(-Millisecond), kRoll);
  ASSERT_TRUE(late.err);
  EXPECT_EQ(late.err.Text(), "next_t(2020-09-13 12:26:39.999) must after now time(2020-09-13 12:26:40)");
}

TEST(TimeWheelSlots, NextTimeIsTheFirstGridPointNotBeforeNow) {
  const Time start = At(1600000000, 0);
  EXPECT_EQ(NextTime(start, start, seconds(2)), start.Add(seconds(2)));
  EXPECT_EQ(NextTime(start, start.Add(seconds(7)), seconds(2)), start.Add(seconds(8)));
  EXPECT_EQ(NextTime(start, start.Add(seconds(8)), seconds(2)), start.Add(seconds(8)));
  EXPECT_EQ(NextTime(start, start.Add(-seconds(5)), seconds(2)), start.Add(-seconds(4)));
}

TEST(TimeWheelSlots, NewWheelDefaults) {
  EXPECT_EQ(TimeWheel::NewTW(Duration(0))->RollTime(), kRoll);
  EXPECT_EQ(TimeWheel::NewTW(-seconds(1))->RollTime(), kRoll);
  EXPECT_EQ(TimeWheel::NewTW(Duration(0))->SlotNum(), 1024);
  EXPECT_EQ(TimeWheel::NewTW(200 * Millisecond)->RollTime(), 200 * Millisecond);
}

// A wheel driven tick by tick with a hand-moved clock. Its execution callback runs each due
// record at once on the wheel thread and notes at which tick it ran.
class ManualWheel : public ::testing::Test {
 protected:
  void SetUp() override {
    tw->ConfigClock(clock);
    tw->ConfigManualTick(true);
    tw->SetExecTaskCb([this](const TWTaskRecRef& rec) {
      {
        std::lock_guard lock(mu);
        runs.push_back({ticks, rec->id.String()});
      }
      rec->DoTask();
    });
    ASSERT_FALSE(tw->StartThread());
  }
  void TearDown() override { tw->Stop(); }

  void TickN(int n) {
    tw->RemoveByHandleAndWait(0);  // no record has handle 0: waits until earlier adds are filed
    for (int i = 0; i < n; ++i) {
      clock->Advance(kRoll);
      ++ticks;
      tw->Tick();
    }
  }
  // The ticks at which the task id ran.
  std::vector<int> RunsOf(const std::string& id) {
    std::lock_guard lock(mu);
    std::vector<int> at;
    for (const auto& [tick, rid] : runs) {
      if (rid == id) at.push_back(tick);
    }
    return at;
  }

  std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>(At(1600000000, 350));
  TimeWheelRef tw = TimeWheel::NewTW(kRoll);
  std::mutex mu;
  std::vector<std::pair<int, std::string>> runs;
  int ticks = 0;  // written by the test before each tick, read by the wheel thread during it
};

TEST_F(ManualWheel, OnceTasksRunAtTheirStepCountAlsoOnWholeTurns) {
  TickN(3);  // the current slot is not slot 0
  struct Case {
    const char* id;
    Duration delay;
    int tick;  // ticks after filing
  };
  const Case cases[] = {
      {"20 steps", milliseconds(2050), 20},
      {"below one tick", milliseconds(50), 1},
      {"one turn", milliseconds(102400), 1024},
      {"two turns", milliseconds(204800), 2048},
      {"turn and a bit", milliseconds(102500), 1025},
  };
  for (const Case& c : cases) tw->AddTaskNextTime(c.id, [] {}, clock->Now().Add(c.delay));
  testing::internal::CaptureStderr();
  tw->AddTaskNextTime("now", [] {}, clock->Now());
  TickN(2048);
  const std::string warning = testing::internal::GetCapturedStderr();
  for (const Case& c : cases) EXPECT_EQ(RunsOf(c.id), std::vector<int>{3 + c.tick}) << c.id;
  EXPECT_EQ(RunsOf("now"), std::vector<int>{4});
  EXPECT_EQ(warning,
            "[时间轮]插入任务时间(2020-09-13 12:26:40.65)比当前时(2020-09-13 12:26:40.65)间更早, "
            "自动往后到下一个时间点触发(2020-09-13 12:26:40.75)\r\n");
}

TEST_F(ManualWheel, IntervalTasksFollowTheirFirstTimeAndEndOnFalse) {
  std::atomic<int> calls{0};
  tw->AddTaskInterval("zero-first", [&] { return ++calls < 3; }, milliseconds(300), Time());
  tw->AddTaskInterval("past-first", [] { return true; }, seconds(1), clock->Now().Add(-milliseconds(3500)));
  tw->AddTaskAfterInterval("after", seconds(1), seconds(2), [] { return true; });
  TickN(60);
  // Each record is started and filed again; the third call answers false and ends the task.
  EXPECT_EQ(RunsOf("zero-first"), (std::vector<int>{3, 6, 9}));
  EXPECT_EQ(calls, 3);
  EXPECT_EQ(RunsOf("past-first"), (std::vector<int>{5, 15, 25, 35, 45, 55}));
  EXPECT_EQ(RunsOf("after"), (std::vector<int>{11, 31, 51}));
}

// Adds made between two ticks, and with the wall clock set away from the ticks: an interval task
// whose first run is a whole number of roll times away is filed without reading the clock, and
// must land at the tick the clock's arithmetic gives (steps counted from the current tick, or
// from now when the clock is away from it).
TEST_F(ManualWheel, FirstRunsOfIntervalTasksAddedBetweenTicks) {
  struct Case {
    const char* id;
    Duration interval;
    std::optional<Duration> delay;  // AddTaskAfterInterval; else a zero first time
    int tick_mid;                   // ticks to the first run, added 50 ms after a tick
    int tick_away;                  // the same with the wall clock set back by 1 s
  };
  const Case cases[] = {
      {"whole", milliseconds(300), {}, 3, 3},
      {"part", milliseconds(250), {}, 3, 2},
      {"turn", milliseconds(102400), {}, 1024, 1024},
      {"no delay", seconds(1), Duration(0), 1, 1},
      {"part delay", seconds(1), milliseconds(50), 2, 1},
      {"past delay", seconds(1), -milliseconds(100), 1, 1},  // due now: the late-filing warning
  };
  TickN(3);
  for (const Duration away : {Duration(milliseconds(50)), Duration(-seconds(1))}) {
    const int from = ticks;
    const Time tick = clock->Now();
    clock->Set(tick.Add(away));
    const std::string tag = away > Duration(0) ? " mid" : " away";
    testing::internal::CaptureStderr();
    for (const Case& c : cases) {
      const std::string id = c.id + tag;
      if (c.delay) tw->AddTaskAfterInterval(id, *c.delay, c.interval, [] { return true; });
      else tw->AddTaskInterval(id, [] { return true; }, c.interval, Time());
    }
    EXPECT_NE(testing::internal::GetCapturedStderr().find("[时间轮]插入任务时间"), std::string::npos);
    clock->Set(tick);
    TickN(1030);
    for (const Case& c : cases) {
      const std::vector<int> runs = RunsOf(c.id + tag);
      ASSERT_FALSE(runs.empty()) << c.id << tag;
      EXPECT_EQ(runs.front() - from, away > Duration(0) ? c.tick_mid : c.tick_away) << c.id << tag;
    }
  }
  // A delay as long as a duration can be is filed far ahead, without overflowing.
  tw->AddTaskAfterInterval("longest delay", Duration::max(), seconds(1), [] { return true; });
  TickN(2);
  EXPECT_TRUE(RunsOf("longest delay").empty());
}

TEST_F(ManualWheel, FixedIntervalRunsAtEachWholeMultipleNeverBefore) {
  std::vector<int64_t> ms_of_runs;
  const auto fixed = [&] {
    ms_of_runs.push_back(clock->Now().Nanosecond() / 1000000);
    return true;
  };
  // Ticks at .45, .55, ...: the whole second falls between two ticks; the later one runs it.
  tw->AddTaskFixedInterval("off", seconds(1), fixed);
  TickN(30);
  EXPECT_EQ(RunsOf("off"), (std::vector<int>{7, 17, 27}));
  EXPECT_EQ(ms_of_runs, (std::vector<int64_t>{50, 50, 50}));
  // Ticks on whole tenths, as the running wheel's are: the run falls on the second itself.
  tw->RemoveByIdAndWait("off");
  ms_of_runs.clear();
  clock->Set(clock->Now().Add(-milliseconds(50)));
  TickN(1);
  tw->AddTaskFixedInterval("on", seconds(1), fixed);
  TickN(30);
  EXPECT_EQ(RunsOf("on").size(), 3u);
  EXPECT_EQ(ms_of_runs, (std::vector<int64_t>{0, 0, 0}));
}

TEST_F(ManualWheel, RefusedIntervalsAndRemoval) {
  testing::internal::CaptureStderr();
  EXPECT_EQ(tw->AddTaskInterval("x", [] { return true; }, milliseconds(99), Time()), 0u);
  EXPECT_EQ(tw->AddTaskFixedInterval("x", milliseconds(999), [] { return true; }), 0u);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "interval must be > roll time[100ms]interval must be > roll time[100ms] and a second");
  const uint32_t h1 = tw->AddTaskInterval("by-handle", [] { return true; }, milliseconds(100), Time());
  const uint32_t h2 = tw->AddTaskFixedInterval("by-id", seconds(1), [] { return true; });
  EXPECT_EQ(h2, h1 + 1);
  TickN(1);
  tw->RemoveByHandleAndWait(h1);
  tw->RemoveByIdAndWait("by-id");
  TickN(30);
  EXPECT_EQ(RunsOf("by-handle"), std::vector<int>{1});
  EXPECT_TRUE(RunsOf("by-id").empty());
}

// Record memory is recycled: a record still referenced after its run (as a pool's queued task
// holds it) keeps its id, handle and callback while pages of records come and go, also after the
// wheel is gone, and the handle of a finished record names no later one.
TEST(TimeWheelRecords, RecycledMemoryNeverReusesARecordStillHeld) {
  auto clock = std::make_shared<ManualClock>(At(1600000000, 350));
  TimeWheelRef tw = TimeWheel::NewTW(kRoll);
  tw->ConfigClock(clock);
  tw->ConfigManualTick(true);
  std::mutex mu;
  std::vector<TWTaskRecRef> held;
  tw->SetExecTaskCb([&](const TWTaskRecRef& rec) {
    if (rec->id == Variant("keep")) {
      std::lock_guard lock(mu);
      held.push_back(rec);
    } else {
      rec->DoTask();
    }
  });
  ASSERT_FALSE(tw->StartThread());
  auto tick = [&] {
    clock->Advance(kRoll);
    tw->Tick();
  };
  std::atomic<int> runs{0};
  const uint32_t kept = tw->AddTaskNextTime("keep", [&runs] { ++runs; }, clock->Now().Add(kRoll));
  tick();
  for (int round = 0; round < 3; ++round) {
    for (int i = 0; i < 200; ++i) tw->AddTaskNextTime(i, [&runs] { ++runs; }, clock->Now().Add(kRoll));
    tick();
  }
  EXPECT_EQ(runs.load(), 600);
  tw->AddTaskInterval("later", [&runs] { return ++runs > 0; }, kRoll, Time());
  tw->RemoveByHandleAndWait(kept);
  tick();
  EXPECT_EQ(runs.load(), 601);
  tw->Stop();
  tw.reset();
  std::lock_guard lock(mu);
  ASSERT_EQ(held.size(), 1u);
  EXPECT_EQ(held[0]->handle, kept);
  EXPECT_EQ(held[0]->id, Variant("keep"));
  held[0]->DoTask();
  EXPECT_EQ(runs.load(), 602);
  held.clear();  // the last reference goes after the wheel
}

// A run that takes longer than its interval: the runs due meanwhile are skipped and counted,
// never queued behind it (a silent peer would otherwise pile up stale runs that all go at once
// when it answers), and the task's other runs and other tasks go on.
TEST_F(ManualWheel, ARunStillQueuedOrRunningSkipsTheRunsDueMeanwhile) {
  MultiGroupTaskRef pool = NewMultiGroupTask();
  pool->ConfigMinWork(4).Start();
  tw->SetExecTaskCb([pool](const TWTaskRecRef& rec) { PostWheelTask(*pool, rec); });
  runtimetest::Gate gate;
  std::atomic<int> in_flight{0}, max_in_flight{0}, done{0};
  std::atomic<int> other{0};
  runtimetest::AtScopeExit stop{[&] {
    gate.Open();
    tw->Stop();
    pool->Stop();
  }};
  tw->AddTaskInterval("slow", [&] {
    const int now = ++in_flight;
    if (now > max_in_flight) max_in_flight = now;
    gate.Wait();  // far longer than the interval
    --in_flight;
    ++done;
    return true;
  }, kRoll, Time());
  tw->AddTaskInterval("other", [&] { return ++other, true; }, kRoll, Time());
  for (int i = 1; i <= 10; ++i) {
    TickN(1);
    ASSERT_TRUE(testsupport::Eventually([&] { return other == i; }));  // not held up by "slow"
  }
  ASSERT_TRUE(testsupport::Eventually([&] { return in_flight == 1; }));
  gate.Open();
  ASSERT_TRUE(testsupport::Eventually([&] { return done == 1; }));
  // The nine runs due while the first was in flight were skipped; the next one runs and says so.
  testing::internal::CaptureStderr();
  TickN(1);
  ASSERT_TRUE(testsupport::Eventually([&] { return done == 2; }));
  EXPECT_EQ(tw->SkippedRuns(), 9u);
  const std::string said = testing::internal::GetCapturedStderr();
  EXPECT_NE(said.find("time wheel: task [slow] skipped 9 runs while its previous run was still queued or running"),
            std::string::npos)
      << said;
  EXPECT_EQ(max_in_flight, 1);
}

// The group a task's runs went to is released after its last run (a once task, or one that
// answered false), so that timers of plug-ins made and released again leave no queue behind;
// a task that goes on keeps its group.
TEST_F(ManualWheel, AFinishedTaskLeavesNoGroupInThePool) {
  MultiGroupTaskRef pool = NewMultiGroupTask();
  pool->ConfigMinWork(2).Start();
  tw->SetExecTaskCb([pool](const TWTaskRecRef& rec) { PostWheelTask(*pool, rec); });
  runtimetest::AtScopeExit stop{[&] {
    tw->Stop();
    pool->Stop();
  }};
  std::atomic<int> once{0}, ending{0}, going{0};
  tw->AddTaskNextTime("once", [&] { ++once; }, clock->Now().Add(kRoll));
  tw->AddTaskInterval("ending", [&] { return ++ending < 2; }, kRoll, Time());
  tw->AddTaskInterval("going", [&] { return ++going, true; }, kRoll, Time());
  for (int i = 1; i <= 3; ++i) {
    TickN(1);
    ASSERT_TRUE(testsupport::Eventually([&] { return going == i; }));
  }
  EXPECT_TRUE(testsupport::Eventually([&] {
    return pool->GroupStatus("once") == "NULL" && pool->GroupStatus("ending") == "NULL";
  })) << pool->Details(true);
  EXPECT_EQ(once, 1);
  EXPECT_EQ(ending, 2);
  EXPECT_NE(pool->GroupStatus("going"), "NULL");
}

TEST_F(ManualWheel, TimerGenerationsRetireOldSchedules) {
  auto timer = std::make_shared<Timer>();
  timer->object_dna = 77;
  std::atomic<int> fired{0};
  timer->OnTimer = [&](const Variant& tag) {
    EXPECT_EQ(tag, Variant("tag"));
    ++fired;
  };
  timer->Tag = "tag";
  timer->ConfigWheel(tw);
  EXPECT_TRUE(timer->ConfigInterval(milliseconds(200), 0));
  EXPECT_FALSE(timer->ConfigInterval(milliseconds(200), 0));
  TickN(4);
  EXPECT_EQ(fired, 2);
  EXPECT_FALSE(TimeIsUnixZero(timer->LastExecT()));
  EXPECT_TRUE(timer->ConfigInterval(milliseconds(500), 0));
  TickN(10);  // the old schedule ends at its next run; the new one fires at 5 and 10
  EXPECT_EQ(fired, 4);
  // The old generation's last run (tick 6) was started too; it ended its task.
  EXPECT_EQ(RunsOf("timer_77"), (std::vector<int>{2, 4, 6, 9, 14}));
  timer->Close();
  TickN(10);
  EXPECT_EQ(fired, 4);
}

// A clock that moves on by a microsecond at every reading, as a real one does between two reads.
class CreepingClock final : public Clock {
 public:
  Time Now() const override { return At(1600000000, 0).Add(Microsecond * ++reads_); }
  SteadyTime Steady() const override { return SteadyTime(Microsecond * ++reads_); }

 private:
  mutable std::atomic<int64_t> reads_{0};
};

TEST(TimeWheelRefiling, AnIntervalOfOneRollTimeRunsOncePerTick) {
  TimeWheelRef tw = TimeWheel::NewTW(kRoll);
  tw->ConfigClock(std::make_shared<CreepingClock>());
  tw->ConfigManualTick(true);
  tw->SetExecTaskCb([](const TWTaskRecRef& rec) { rec->DoTask(); });
  ASSERT_FALSE(tw->StartThread());
  std::atomic<int> runs{0};
  tw->AddTaskInterval("every-tick", [&] { return ++runs, true; }, kRoll, Time());
  for (int i = 0; i < 5; ++i) tw->Tick();  // refiled one step ahead, never into the slot being walked
  tw->Stop();
  EXPECT_EQ(runs, 5);
}

TEST(TimeWheelTicks, ARunningWheelRunsAFixedIntervalTaskAtTheWholeSecondNotBefore) {
  TimeWheelRef tw = TimeWheel::NewTW(kRoll);
  std::mutex mu;
  std::vector<Time> runs;
  tw->SetExecTaskCb([&](const TWTaskRecRef& rec) {
    {
      std::lock_guard lock(mu);
      runs.push_back(Time::Now());
    }
    rec->DoTask();
  });
  ASSERT_FALSE(tw->StartThread());
  tw->AddTaskFixedInterval("whole", seconds(1), [] { return true; });
  EXPECT_TRUE(testsupport::Eventually([&] {
    std::lock_guard lock(mu);
    return runs.size() >= 2;
  }));
  tw->Stop();
  std::lock_guard lock(mu);
  // A run a tick early reads the second before (.9x); on time it reads the second itself, a
  // little after its start (the limit only allows for a loaded machine).
  for (const Time& t : runs) EXPECT_LT(t.Nanosecond(), 800 * 1000000) << t.Nanosecond();
}

TEST(DefaultTimeWheel, RunsTasksOnTheDefaultWorkers) {
  std::atomic<bool> ran{false};
  AfterExecute("default-wheel-test", Duration(0), [&] { ran = true; });
  EXPECT_FALSE(checkDefaultTimeWheel());  // already made by the call above
  EXPECT_EQ(DefaultTW()->RollTime(), kRoll);
  EXPECT_TRUE(testsupport::Eventually([&] { return ran.load(); }, seconds(10)));
}

}  // namespace
}  // namespace utils
