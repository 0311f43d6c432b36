#include "runtime/pool/queue_task.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <vector>

#include "foundation/threads/panic.h"
#include "runtime/sync_helpers.h"
#include "support/eventually.h"

namespace utils {
namespace {

using runtimetest::AtScopeExit;
using runtimetest::Gate;
using testsupport::Eventually;

int64_t IntArg(const VariantList& args) { return args.at(0).AsInt64(); }

TEST(QueueTask, DefaultQueueRunsOneWorkerServingEntriesInOrder) {
  std::mutex mu;
  std::vector<int64_t> seen;
  QueueTaskRef q = NewQueueTask([&](const VariantList& args) {
    std::lock_guard lock(mu);
    seen.push_back(IntArg(args));
  });
  AtScopeExit stop{[&] { q->Stop(); }};
  q->Start();
  EXPECT_EQ(q->WorkerNum(), 1);
  EXPECT_EQ(q->String(), R"({"max_size":1024,"remain":0,"worknum":1})");
  for (int i = 0; i < 200; ++i) ASSERT_FALSE(q->Push(i));
  ASSERT_TRUE(Eventually([&] {
    std::lock_guard lock(mu);
    return seen.size() == 200;
  }));
  for (int i = 0; i < 200; ++i) EXPECT_EQ(seen[i], i);
  EXPECT_EQ(q->WorkerNum(), 1);  // maximum 1: the burst could not add workers
}

TEST(QueueTask, FullQueueRefusesAndCountsWhileTheOnlyWorkerIsBlocked) {
  Gate gate;
  std::atomic<int> calls{0};
  QueueTaskRef q = NewQueueTask([&](const VariantList&) {
    ++calls;
    gate.Wait();
  });
  AtScopeExit stop{[&] {
    gate.Open();
    q->Stop();
  }};
  q->Start();
  ASSERT_FALSE(q->Push(0));
  ASSERT_TRUE(Eventually([&] { return calls == 1; }));  // the worker holds entry 0
  for (int i = 1; i <= 1024; ++i) ASSERT_FALSE(q->Push(i)) << i;
  Error err = q->Push(1025);
  ASSERT_TRUE(err);
  EXPECT_EQ(err.Text(), "队列超过堆积数量[1024]！");
  EXPECT_EQ(q->PushFailCnt(), 1);
  EXPECT_EQ(q->Count(), 1024);
  EXPECT_EQ(q->String(), R"({"max_size":1024,"remain":1024,"worknum":1,"push_fail_cnt":1})");
}

// A task queue whose callbacks wait at a gate, counting those that run; the gate opens and the
// queue stops at the end of the scope.
struct GatedQueue {
  Gate gate;
  std::atomic<int> running{0};
  QueueTaskRef q = NewQueueTask([this](const VariantList&) {
    ++running;
    gate.Wait();
    --running;
  });
  ~GatedQueue() {
    gate.Open();
    q->Stop();
  }
};

TEST(QueueTask, BurstGrowsToTheMaximumAndIdleWorkersSettleAtTheMinimum) {
  GatedQueue gated;
  Gate& gate = gated.gate;
  std::atomic<int>& running = gated.running;
  QueueTaskRef& q = gated.q;
  q->ConfigWorkNum(2, 4).ConfigIdleSleepTime(Millisecond).ConfigIdleExitTime(20 * Millisecond).Start();
  EXPECT_EQ(q->WorkerNum(), 2);
  for (int i = 0; i < 20; ++i) ASSERT_FALSE(q->Push(i));
  EXPECT_EQ(q->WorkerNum(), 4);
  ASSERT_TRUE(Eventually([&] { return running == 4; }));  // four callbacks at once
  gate.Open();
  ASSERT_TRUE(Eventually([&] { return q->Count() == 0 && running == 0; }));
  int32_t lowest = 4;
  ASSERT_TRUE(Eventually([&] {
    lowest = std::min(lowest, q->WorkerNum());
    return q->WorkerNum() == 2;
  }));
  EXPECT_EQ(lowest, 2);
}

// The idle sleep and the idle time are on the queue's clock: a worker above the minimum leaves
// at the first idle sleep that ends with its idle time past the idle exit time, not one sleep
// earlier, and the worker at the minimum stays.
TEST(QueueTask, AWorkerAboveTheMinimumLeavesOnceItsIdleTimeOnTheQueuesClockPassesTheExitTime) {
  auto clock = std::make_shared<ManualClock>();
  GatedQueue gated;
  std::atomic<int>& running = gated.running;
  QueueTaskRef& q = gated.q;
  q->ConfigClock(clock).ConfigWorkNum(1, 2).Start();
  for (int i = 0; i < 3; ++i) ASSERT_FALSE(q->Push(i));
  EXPECT_EQ(q->WorkerNum(), 2);
  ASSERT_TRUE(Eventually([&] { return running == 2; }));
  gated.gate.Open();
  const auto idling = [&](int workers) {
    return Eventually([&] { return q->Count() == 0 && running == 0 && clock->Sleepers() == workers; });
  };
  ASSERT_TRUE(idling(2));
  // Ten idle sleeps of 100 ms make 1 s of idle time, which is not more than the exit time.
  for (int i = 0; i < 10; ++i) {
    clock->Advance(QueueTask::kDefaultIdleSleep);
    ASSERT_TRUE(idling(2)) << i;
    EXPECT_EQ(q->WorkerNum(), 2) << i;
  }
  clock->Advance(QueueTask::kDefaultIdleSleep);
  ASSERT_TRUE(Eventually([&] { return q->WorkerNum() == 1; }));
  ASSERT_TRUE(idling(1));
  for (int i = 0; i < 12; ++i) {
    clock->Advance(QueueTask::kDefaultIdleSleep);
    ASSERT_TRUE(idling(1)) << i;
  }
  EXPECT_EQ(q->WorkerNum(), 1);
}

// A push cuts the idle sleep of a worker that pops entries itself, with the clock standing still;
// an interval worker is not woken by it and takes the entry when its
// interval has passed on the queue's clock.
TEST(QueueTask, APushWakesATaskWorkerAtOnceAndAnIntervalWorkerAtItsInterval) {
  for (const bool interval : {false, true}) {
    SCOPED_TRACE(interval ? "interval" : "task");
    auto clock = std::make_shared<ManualClock>();
    std::atomic<int> calls{0}, served{0};
    std::atomic<int64_t> idle_ns_at_last_call{-1};
    QueueTaskRef q = NewQueueTaskFunc();
    std::weak_ptr<QueueTask> weak = q;
    AtScopeExit stop{[&] { q->Stop(); }};
    q->ConfigClock(clock).ConfigIdleCallBackFunc([&](WorkerRec& w) { idle_ns_at_last_call = w.IdleTime().count(); });
    if (interval) {
      q->ConfigIntervalCallBack(Second, [&, weak] {
        ++calls;
        if (auto self = weak.lock()) served += self->PopTaskArgMaxFunc(10, [](const VariantList&) { return true; });
      });
    } else {
      q->ConfigTaskCallBackFunc([&](const VariantList&) { ++served; }).ConfigIdleSleepTime(Second);
    }
    q->Start();
    ASSERT_TRUE(Eventually([&] { return clock->Sleepers() == 1; }));
    ASSERT_FALSE(q->Push(1));
    if (!interval) {
      ASSERT_TRUE(Eventually([&] { return served == 1 && clock->Sleepers() == 1; }));
      continue;
    }
    EXPECT_EQ(calls, 1);
    clock->Advance(Second - Millisecond);
    EXPECT_EQ(clock->Sleepers(), 1);
    clock->Advance(Millisecond);
    ASSERT_TRUE(Eventually([&] { return served == 1 && clock->Sleepers() == 1; }));
    EXPECT_EQ(calls, 2);
    EXPECT_EQ(idle_ns_at_last_call, Second.count());
  }
}

TEST(QueueTask, MinimumAboveMaximumStartsOneWorkerThatNeverLeavesIdle) {
  std::atomic<int64_t> longest_idle_ns{0};
  QueueTaskRef q = NewQueueTaskFunc();
  AtScopeExit stop{[&] { q->Stop(); }};
  q->ConfigIdleCallBackFunc([&](WorkerRec& w) { longest_idle_ns = w.IdleTime().count(); })
      .ConfigTaskCallBackFunc([](const VariantList&) {})
      .ConfigWorkNum(3, 1)
      .ConfigIdleSleepTime(Millisecond)
      .ConfigIdleExitTime(5 * Millisecond)
      .Start();
  EXPECT_EQ(q->WorkerNum(), 1);
  ASSERT_TRUE(Eventually([&] { return longest_idle_ns > (20 * Millisecond).count(); }));
  EXPECT_EQ(q->WorkerNum(), 1);
}

TEST(QueueTask, IdleSleepZeroMeansTheDefault) {
  QueueTaskRef q = NewQueueTaskFunc();
  EXPECT_EQ(q->IdleSleep(), 100 * Millisecond);
  EXPECT_EQ(q->ConfigIdleSleepTime(Millisecond).IdleSleep(), Millisecond);
  EXPECT_EQ(q->ConfigIdleSleepTime(Duration::zero()).IdleSleep(), 100 * Millisecond);
}

TEST(QueueTask, PopTaskArgMaxFuncStopsAtEmptyQueueOrRefusal) {
  struct Case {
    int refuse_at;  // 1-based call that answers false; 0: none
    int want_popped;
    int want_left;
  };
  for (const Case& c : {Case{0, 3, 0}, Case{2, 2, 1}, Case{1, 1, 2}}) {
    QueueTaskRef q = NewQueueTaskFunc();
    auto pops = NewMonitorSpeedNTimeRec();
    q->ConfigMonitor(pops, nullptr);
    for (int i = 0; i < 3; ++i) ASSERT_FALSE(q->Push(i));
    std::vector<int64_t> got;
    const int popped = q->PopTaskArgMaxFunc(10, [&](const VariantList& args) {
      got.push_back(IntArg(args));
      return static_cast<int>(got.size()) != c.refuse_at;
    });
    EXPECT_EQ(popped, c.want_popped) << c.refuse_at;
    EXPECT_EQ(q->Count(), c.want_left) << c.refuse_at;
    EXPECT_EQ(pops->CurrN.load(), c.want_popped);
    for (size_t i = 0; i < got.size(); ++i) EXPECT_EQ(got[i], static_cast<int64_t>(i));
  }
}

TEST(QueueTask, StopKeepsQueuedEntriesRefusesPushesAndStartServesThemAgain) {
  std::atomic<int> served{0};
  QueueTaskRef q = NewQueueTask([&](const VariantList&) { ++served; });
  q->Stop();  // stopping a queue that never started just sets the flag
  Error err = q->Push(1);
  ASSERT_TRUE(err);
  EXPECT_EQ(err.Text(), "任务已经请求停止！");
  q->Start();
  ASSERT_FALSE(q->Push(1));
  ASSERT_TRUE(Eventually([&] { return served == 1; }));
  q->Stop();
  EXPECT_EQ(q->WorkerNum(), 0);
  EXPECT_EQ(q->Push(2).Text(), "任务已经请求停止！");
  q->Start();
  ASSERT_FALSE(q->Push(3));
  ASSERT_TRUE(Eventually([&] { return served == 2; }));
  q->Stop();
}

TEST(QueueTask, WorkModeHandsTheWorkerRecordAndTheIdleCallbackSeesTheEnd) {
  std::mutex mu;
  std::vector<int> states_at_idle;
  std::atomic<bool> owner_ok{false};
  std::atomic<int> work{0};
  QueueTaskRef q = NewQueueTaskFunc();
  q->ConfigWorkCallBackCallBackFunc([&](WorkerRec& w, const VariantList& args) {
     owner_ok = &w.Owner() == q.get() && w.State() == 1 && w.IdleTime() == Duration::zero() && IntArg(args) == 7;
     ++work;
   })
      .ConfigIdleCallBackFunc([&](WorkerRec& w) {
        std::lock_guard lock(mu);
        states_at_idle.push_back(w.State());
      })
      .ConfigIdleSleepTime(Millisecond)
      .Start();
  ASSERT_FALSE(q->Push(7));
  ASSERT_TRUE(Eventually([&] { return work == 1; }));
  EXPECT_TRUE(owner_ok);
  q->Stop();
  std::lock_guard lock(mu);
  ASSERT_FALSE(states_at_idle.empty());
  EXPECT_EQ(states_at_idle.back(), 0);  // the last call, as the worker ends
  for (size_t i = 0; i + 1 < states_at_idle.size(); ++i) EXPECT_EQ(states_at_idle[i], 1);
}

TEST(QueueTask, IntervalCallbackRunsBackToBackWhileEntriesRemainAndStopWakesIt) {
  std::atomic<int> calls{0};
  QueueTaskRef q = NewQueueTaskFunc();
  std::weak_ptr<QueueTask> weak = q;
  auto pops = NewMonitorSpeedNTimeRec();
  auto pushes = NewMonitorSpeedNTimeRec();
  q->ConfigMonitor(pops, pushes);
  q->ConfigIntervalCallBack(Hour, [&, weak] {
    ++calls;
    if (auto self = weak.lock()) self->PopTaskArgMaxFunc(1, [](const VariantList&) { return true; });
  });
  for (int i = 0; i < 5; ++i) ASSERT_FALSE(q->Push(i));
  q->Start();
  // Five entries, one per call: the sixth call finds the queue empty and the worker sleeps an
  // hour, which Stop cuts short.
  ASSERT_TRUE(Eventually([&] { return q->Count() == 0 && calls == 5; }));
  EXPECT_EQ(q->String(), R"({"max_size":1024,"remain":0,"worknum":1,"pop":"0(s) 5","push":"0(s) 5"})");
  q->Stop();
  EXPECT_EQ(q->WorkerNum(), 0);
}

TEST(QueueTask, FailingCallbackEndsOnlyThatWorkerAndTheNextBurstAddsOneAgain) {
  SetPanicHook([](const Variant&, const VariantList&) { return true; });
  AtScopeExit unhook{[] { SetPanicHook(nullptr); }};
  std::atomic<int> served{0};
  QueueTaskRef q = NewQueueTask([&](const VariantList& args) {
    if (IntArg(args) == 0) throw Panic(Variant("boom"));
    ++served;
  });
  AtScopeExit stop{[&] { q->Stop(); }};
  q->Start();
  ASSERT_FALSE(q->Push(0));
  ASSERT_TRUE(Eventually([&] { return q->WorkerNum() == 0; }));
  ASSERT_FALSE(q->Push(1));
  EXPECT_EQ(q->WorkerNum(), 0);  // one entry waiting is not above the threshold
  ASSERT_FALSE(q->Push(2));
  EXPECT_EQ(q->WorkerNum(), 1);
  ASSERT_TRUE(Eventually([&] { return served == 2; }));
}

TEST(QueueTask, StartWithoutCallbackWarnsAndOnlySleeps) {
  QueueTaskRef q = NewQueueTaskFunc();
  testing::internal::CaptureStderr();
  q->ConfigIdleSleepTime(Millisecond).Start();
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "[QueueTask.Start()]回调事件没有赋值！");
  ASSERT_FALSE(q->Push(1));
  EXPECT_EQ(q->Count(), 1);
  q->Stop();
  EXPECT_EQ(q->Count(), 1);
}

}  // namespace
}  // namespace utils
