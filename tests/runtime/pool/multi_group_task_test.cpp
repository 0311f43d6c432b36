#include "runtime/pool/multi_group_task.h"

#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "foundation/core/object.h"
#include "foundation/threads/panic.h"
#include "foundation/variant/sprintf.h"
#include "runtime/pool/default_workers.h"
#include "runtime/sync_helpers.h"
#include "support/eventually.h"
#include "support/proc_threads.h"

namespace utils {
namespace {

using runtimetest::Gate;
using runtimetest::Rendezvous;
using testsupport::Eventually;

// A started pool that the test stops and joins.
class PoolTest : public ::testing::Test {
 protected:
  void TearDown() override {
    gate.Open();
    pool->Stop();
    EXPECT_EQ(pool->WorkerNum(), 0);
  }
  MultiGroupTaskRef pool = NewMultiGroupTask();
  Gate gate;
};

TEST_F(PoolTest, OneGroupRunsInPostingOrderOneAtATimeUnderEightWorkers) {
  pool->ConfigMinWork(8).Start();
  constexpr int kGroups = 4, kPerGroup = 300;
  std::mutex mu;
  std::map<int, std::vector<int>> order;
  std::atomic<int> in_flight[kGroups] = {};
  std::atomic<bool> overlap{false};
  std::vector<std::thread> posters;
  for (int g = 0; g < kGroups; ++g) {
    posters.emplace_back([&, g] {
      for (int i = 0; i < kPerGroup; ++i) {
        ASSERT_FALSE(pool->PostTaskFunc(g, [&, g, i] {
          if (in_flight[g].fetch_add(1) != 0) overlap = true;
          {
            std::lock_guard lock(mu);
            order[g].push_back(i);
          }
          in_flight[g].fetch_sub(1);
        }));
      }
    });
  }
  for (auto& t : posters) t.join();
  ASSERT_TRUE(Eventually([&] { return pool->TaskCnt() == 0; }));
  pool->Stop();
  EXPECT_FALSE(overlap);
  for (int g = 0; g < kGroups; ++g) {
    ASSERT_EQ(order[g].size(), size_t{kPerGroup});
    for (int i = 0; i < kPerGroup; ++i) ASSERT_EQ(order[g][i], i) << "group " << g;
  }
}

TEST_F(PoolTest, GroupsRunInParallelAndALimitOfZeroLetsOneGroupDoSoToo) {
  pool->ConfigMinWork(5).Start();
  Rendezvous groups(5);
  std::atomic<int> met{0};
  for (int g = 0; g < 5; ++g) ASSERT_FALSE(pool->PostTaskFunc(g, [&] { met += groups.ArriveAndWait(); }));
  ASSERT_TRUE(Eventually([&] { return met == 5; }));

  pool->ConfigChannelMaxWorkNum("wide", 0);
  Rendezvous same_group(3);
  std::atomic<int> met_wide{0};
  for (int i = 0; i < 3; ++i) ASSERT_FALSE(pool->PostTaskFunc("wide", [&] { met_wide += same_group.ArriveAndWait(); }));
  ASSERT_TRUE(Eventually([&] { return met_wide == 3; }));
}

TEST_F(PoolTest, AFullGroupQueueRefusesThePostAndRecordsIt) {
  pool->ConfigChannelMaxQueueSize(3).ConfigMinWork(1).Start();
  std::atomic<bool> running{false};
  ASSERT_FALSE(pool->PostTaskFunc("g", [&] {
    running = true;
    gate.Wait();
  }));
  ASSERT_TRUE(Eventually([&] { return running.load(); }));
  for (int i = 0; i < 3; ++i) ASSERT_FALSE(pool->PostTaskFunc("g", [] {}));
  Error err = pool->PostTaskFunc("g", [] {});
  ASSERT_TRUE(err);
  EXPECT_EQ(err.Text(), "队列[g]超过堆积数量[3]！");
  EXPECT_FALSE(pool->PostTaskFunc("other", [] {}));  // other groups are not affected
  const std::string status = pool->StatusString();
  EXPECT_NE(status.find("任务计数:push:5, pop:"), std::string::npos) << status;
  EXPECT_NE(status.find("pushfail:1\r\n"), std::string::npos) << status;
  EXPECT_NE(pool->GroupStatus("g").find("task: 3 (remain), 1(push fail)\nlast_push_fail_callstack:"),
            std::string::npos);
  EXPECT_EQ(pool->GroupJSON("g"), R"({"id":"g","current-work-n":1,"max-allow-work-n":1,"remain":3,"push-err-n":1})");
}

// The worker takes a serial group's waiting tasks in one go; each still counts against the limit
// until it starts, so the group never holds more than the limit of tasks that have not started.
TEST_F(PoolTest, TasksTakenTogetherCountAgainstTheLimitUntilTheyStart) {
  pool->ConfigChannelMaxQueueSize(3).ConfigMinWork(1).Start();
  std::atomic<int> running{-1};
  Gate second;
  const auto task = [&](int i, Gate* wait) {
    return [&running, i, wait] {
      running = i;
      if (wait != nullptr) wait->Wait();
    };
  };
  ASSERT_FALSE(pool->PostTaskFunc("g", task(0, &gate)));
  ASSERT_TRUE(Eventually([&] { return running == 0; }));
  ASSERT_FALSE(pool->PostTaskFunc("g", task(1, &second)));
  ASSERT_FALSE(pool->PostTaskFunc("g", task(2, nullptr)));
  ASSERT_FALSE(pool->PostTaskFunc("g", task(3, nullptr)));
  gate.Open();  // tasks 1 to 3 are taken together; 1 runs and waits
  ASSERT_TRUE(Eventually([&] { return running == 1; }));
  EXPECT_EQ(pool->GroupJSON("g"), R"({"id":"g","current-work-n":1,"max-allow-work-n":1,"remain":2,"push-err-n":0})");
  ASSERT_FALSE(pool->PostTaskFunc("g", task(4, nullptr)));
  EXPECT_TRUE(pool->PostTaskFunc("g", task(5, nullptr)));
  second.Open();
  ASSERT_TRUE(Eventually([&] { return running == 4 && pool->TaskCnt() == 0; }));
  EXPECT_EQ(pool->GroupJSON("g"), R"({"id":"g","current-work-n":0,"max-allow-work-n":1,"remain":0,"push-err-n":1})");
}

// Posters mixing a held group handle with posts by key: every task of the group runs, one at a
// time, each poster's in its posting order.
TEST_F(PoolTest, PostsThroughAGroupHandleAndByKeyShareOneOrderedGroup) {
  pool->ConfigMinWork(4).ConfigChannelMaxQueueSize(100000).Start();
  MultiGroupTask::GroupHandle group(Variant("g"));
  constexpr int kPosters = 4, kPerPoster = 3000;
  std::vector<int> last(kPosters, -1);  // written by the group's tasks only, one at a time
  std::atomic<int> in_flight{0}, ran{0};
  std::atomic<bool> disorder{false};
  std::vector<std::thread> posters;
  for (int p = 0; p < kPosters; ++p) {
    posters.emplace_back([&, p] {
      for (int i = 0; i < kPerPoster; ++i) {
        auto fn = [&, p, i] {
          if (in_flight.fetch_add(1) != 0 || last[p] != i - 1) disorder = true;
          last[p] = i;
          in_flight.fetch_sub(1);
          ++ran;
        };
        const Error err = p % 2 == 0 ? pool->PostTask(group, std::make_shared<MultiGroupTaskRec>(TaskFunc(fn),
                                                                                              MultiGroupTask::onTaskFuncNoArgs))
                                     : pool->PostTaskFunc("g", fn);
        ASSERT_FALSE(err) << err.Text();
      }
    });
  }
  for (auto& t : posters) t.join();
  ASSERT_TRUE(Eventually([&] { return ran == kPosters * kPerPoster; })) << ran;
  EXPECT_FALSE(disorder);
  EXPECT_EQ(pool->ChannelSize(), 1);
  EXPECT_EQ(pool->TaskCnt(), 0);
}

TEST_F(PoolTest, StopRefusesPostsRunsWhatIsQueuedWithTheStopErrorAndJoins) {
  pool->ConfigMinWork(2).Start();
  std::atomic<bool> running{false};
  ASSERT_FALSE(pool->PostTaskFunc("g", [&] {
    running = true;
    gate.Wait();
  }));
  ASSERT_TRUE(Eventually([&] { return running.load(); }));
  std::vector<std::string> errors;
  std::mutex mu;
  for (int i = 0; i < 3; ++i) {
    ASSERT_FALSE(pool->PostTaskArgs("g", [&](MultiGroupTaskRec& rec) {
      std::lock_guard lock(mu);
      errors.push_back(rec.GetError() ? rec.GetError().Text() : "");
    }, {}));
  }
  pool->Terminate();
  Error refused = pool->PostTaskFunc("g", [] {});
  ASSERT_TRUE(refused);
  EXPECT_EQ(refused.Text(), "[停止工作]不能压入任务");
  gate.Open();
  pool->Stop();
  EXPECT_EQ(pool->WorkerNum(), 0);
  EXPECT_EQ(errors, std::vector<std::string>(3, "[工作停止]请勿执行耗时操作"));
  EXPECT_EQ(pool->StatusString().rfind("状态:停止\r\n", 0), 0u);
}

TEST_F(PoolTest, StopFromOwnWorkerDoesNotWaitForItself) {
  pool->ConfigMinWork(3).Start();
  std::atomic<bool> returned{false};
  ASSERT_FALSE(pool->PostTaskFunc("g", [&] {
    pool->Stop();
    returned = true;
  }));
  ASSERT_TRUE(Eventually([&] { return returned.load(); }));
  ASSERT_TRUE(Eventually([&] { return pool->WorkerNum() == 0; }));
}

TEST_F(PoolTest, OneBusySerialGroupDoesNotGrowThePoolButWaitingGroupsDo) {
  pool->ConfigMinWork(1).ConfigGrowIfTaskPiled(2).ConfigMaxWork(16).Start();
  std::atomic<int> started{0};
  auto blocker = [&] {
    ++started;
    gate.Wait();
  };
  ASSERT_FALSE(pool->PostTaskFunc("busy", blocker));
  ASSERT_TRUE(Eventually([&] { return started == 1; }));
  for (int i = 0; i < 100; ++i) ASSERT_FALSE(pool->PostTaskFunc("busy", [] {}));
  EXPECT_EQ(pool->WorkerNum(), 1);
  // More tasks than the threshold of 2 are pending: each group that then waits for a worker gets
  // one at once.
  for (int g = 0; g < 3; ++g) ASSERT_FALSE(pool->PostTaskFunc(g, blocker));
  // Waited for: under qemu with a loaded machine a worker's thread may still be starting.
  ASSERT_TRUE(Eventually([&] { return started == 4; }));
  EXPECT_EQ(pool->WorkerNum(), 4);
  gate.Open();
  ASSERT_TRUE(Eventually([&] { return pool->TaskCnt() == 0; }));
  ASSERT_TRUE(Eventually([&] { return pool->WorkerNum() == 1; }));  // back to the minimum
}

// Workers above the minimum and the watcher leave while the pool runs on; none is left
// detached: Stop joins every thread, so none of them runs on after it returns. A joined
// thread's task leaves /proc a moment after the join (longer under qemu, whose thread still
// unregisters itself after waking the joiner), so the count is awaited; ThreadSanitizer
// reports a thread that was never joined.
TEST_F(PoolTest, ThreadsThatLeftWhileThePoolRanAreJoinedByStop) {
  const int before = testsupport::ThreadsNamed("mgtask-");
  pool->ConfigMinWork(1).ConfigGrowIfTaskPiled(100).ConfigMaxWork(8).Start();
  std::atomic<int> started{0};
  // Below the growth threshold: the watcher starts the workers for the waiting groups.
  for (int g = 0; g < 4; ++g) {
    ASSERT_FALSE(pool->PostTaskFunc(g, [&] {
      ++started;
      gate.Wait();
    }));
  }
  ASSERT_TRUE(Eventually([&] { return started == 4; }));
  EXPECT_EQ(pool->WorkerNum(), 4);
  gate.Open();
  ASSERT_TRUE(Eventually([&] { return pool->WorkerNum() == 1; }));
  // The pool goes on growing over the threads that left; a load back this soon keeps its
  // workers for a minute, so Stop has those to join too.
  Gate again;
  for (int g = 0; g < 3; ++g) {
    ASSERT_FALSE(pool->PostTaskFunc(g, [&] {
      ++started;
      again.Wait();
    }));
  }
  ASSERT_TRUE(Eventually([&] { return started == 7; }));
  again.Open();
  ASSERT_TRUE(Eventually([&] { return pool->TaskCnt() == 0; }));
  pool->Stop();
  EXPECT_TRUE(Eventually([&] { return testsupport::ThreadsNamed("mgtask-") == before; }))
      << testsupport::ThreadsNamed("mgtask-") << " pool threads after Stop, " << before
      << " before the pool started";
}

// Two workers (the default pool's minimum) blocked in long tasks, below the growth threshold:
// the periodic groups posted meanwhile still run every round, because a group that waits longer
// than one idle pass with no free worker gets a new one.
TEST_F(PoolTest, BlockedWorkersDoNotHoldUpPeriodicGroups) {
  pool->ConfigMinWork(2).ConfigGrowIfTaskPiled(5).ConfigMaxWork(64).Start();
  std::atomic<int> blocked{0};
  for (int g = 0; g < 2; ++g) {
    ASSERT_FALSE(pool->PostTaskFunc(Sprintf("dead-peer-%d", g), [&] {
      ++blocked;
      gate.Wait();
    }));
  }
  ASSERT_TRUE(Eventually([&] { return blocked == 2; }));
  constexpr int kGroups = 3;
  constexpr int kRounds = 10;
  std::atomic<int> ran[kGroups] = {};
  for (int round = 1; round <= kRounds; ++round) {
    for (int g = 0; g < kGroups; ++g) ASSERT_FALSE(pool->PostTaskFunc(Sprintf("timer-%d", g), [&ran, g] { ++ran[g]; }));
    ASSERT_TRUE(Eventually([&] {
      for (const auto& n : ran) {
        if (n < round) return false;
      }
      return true;
    })) << "round " << round;
  }
  EXPECT_EQ(blocked, 2);  // the blocked tasks never gave their workers back
  EXPECT_LE(pool->WorkerNum(), 2 + kGroups);
}

// A pool on a ManualClock: its workers and its watcher look again only when a post, a stop or
// an Advance past the end of their wait wakes them.
class ClockedPoolTest : public PoolTest {
 protected:
  // Waits until n threads wait on the clock for a time still ahead: after an Advance, each of
  // them has woken, looked and gone back to sleep.
  bool Asleep(int n) { return Eventually([&] { return clock->Sleepers() == n; }); }
  // Every worker and the watcher wait on the clock: each has looked since the last Advance.
  bool AllAsleep() {
    return Eventually([&] { return clock->Sleepers() == pool->WorkerNum() + (pool->Watching() ? 1 : 0); });
  }
  // n tasks of n groups that run at once (each waits for all); when the pool has fewer workers,
  // the watcher starts the ones posts did not once the clock has passed its idle pass.
  void RoundAtOnce(int n) {
    Rendezvous all(n + 1);
    std::atomic<int> met{0};
    for (int g = 0; g < n; ++g) ASSERT_FALSE(pool->PostTaskFunc(g, [&] { met += all.ArriveAndWait() ? 1 : 0; }));
    if (pool->WorkerNum() < n) {
      ASSERT_TRUE(Eventually([&] { return pool->WorkerNum() == n || clock->Sleepers() >= 1; }));
      clock->Advance(std::chrono::milliseconds(100));
    }
    ASSERT_TRUE(all.ArriveAndWait());
    ASSERT_TRUE(Eventually([&] { return met == n && pool->TaskCnt() == 0; }));
  }
  // A second on the clock, then a round of n (none for 0), each worker looking before and after.
  void SecondThenRound(int n, int step) {
    clock->Advance(std::chrono::seconds(1));
    ASSERT_TRUE(AllAsleep()) << step;
    if (n == 0) return;
    RoundAtOnce(n);
    ASSERT_TRUE(AllAsleep()) << step;
  }
  std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>();
};

// Bursts of work with idle gaps shorter than the linger (on the pool's own clock) reuse the
// workers the first burst started: each burst needs four workers at once, so a worker that had
// left would be replaced by a new thread. Once the clock has passed the linger, the workers above
// the minimum leave.
TEST_F(ClockedPoolTest, WorkersAboveTheMinimumLingerOnThePoolsClockBeforeTheyLeave) {
  pool->ConfigClock(clock).ConfigMinWork(1).ConfigMaxWork(4).ConfigGrowIfTaskPiled(1).Start();
  constexpr int kWorkers = 4;
  // The first burst: piled-up posts start workers, and the watcher the rest once a group has
  // waited an idle pass (the clock is moved on when it waits for that, or when a group may).
  std::atomic<int> started{0};
  Gate first;
  for (int g = 0; g < kWorkers; ++g) {
    ASSERT_FALSE(pool->PostTaskFunc(g, [&] {
      ++started;
      first.Wait();
    }));
  }
  ASSERT_TRUE(Eventually([&] { return started == kWorkers || clock->Sleepers() == 1; }));
  clock->Advance(std::chrono::milliseconds(100));
  ASSERT_TRUE(Eventually([&] { return started == kWorkers; }));
  first.Open();
  ASSERT_TRUE(Eventually([&] { return pool->TaskCnt() == 0; }));
  const auto burst = [&] {
    Rendezvous all(kWorkers + 1);
    std::atomic<int> met{0};
    for (int g = 0; g < kWorkers; ++g) {
      ASSERT_FALSE(pool->PostTaskFunc(g, [&] { met += all.ArriveAndWait() ? 1 : 0; }));
    }
    ASSERT_TRUE(all.ArriveAndWait());
    ASSERT_TRUE(Eventually([&] { return met == kWorkers && pool->TaskCnt() == 0; }));
  };
  const int64_t starts = pool->ThreadStarts();
  for (int i = 0; i < 20; ++i) {
    clock->Advance(std::chrono::milliseconds(200));  // 4 s in all
    burst();
  }
  EXPECT_EQ(pool->ThreadStarts(), starts);
  EXPECT_EQ(pool->WorkerNum(), kWorkers);
  clock->Advance(std::chrono::seconds(6));
  EXPECT_TRUE(Eventually([&] { return pool->WorkerNum() == 1; })) << pool->WorkerNum();
}

// A steady load whose need varies: three workers at once each second, six every seventh. The
// pool keeps the six of its peaks while it has needed them within the last minute on its clock,
// so the load starts no thread (a pool that kept only the peak of the last five seconds gave
// three back after each peak and started them again at the next); once a minute has passed
// without a peak, it gives back the three it has not needed, one per look, and keeps the three
// the load needs; once the load stops, those go too, and the watcher with them. The clock moves a
// second at a time, so that every worker looks at every step (a sleeping one at its housekeeping
// pass, the ones that ran a round right after it).
TEST_F(ClockedPoolTest, ASteadyLoadKeepsTheWorkersOfItsPeaksAndStartsNone) {
  pool->ConfigClock(clock).ConfigMinWork(1).ConfigMaxWork(6).ConfigGrowIfTaskPiled(1).Start();
  const auto second = [&](int n, int step) {
    SecondThenRound(n, step);
    ASSERT_GE(pool->WorkerNum(), 3) << step;  // never fewer than the next round needs at once
  };
  RoundAtOnce(6);
  ASSERT_EQ(pool->WorkerNum(), 6);
  ASSERT_TRUE(AllAsleep());
  const int64_t starts = pool->ThreadStarts();
  for (int step = 1; step <= 30; ++step) {
    second(step % 7 == 0 ? 6 : 3, step);
    ASSERT_EQ(pool->WorkerNum(), 6) << step;
  }
  for (int step = 31; step <= 100 && pool->WorkerNum() > 3; ++step) second(3, step);
  EXPECT_EQ(pool->WorkerNum(), 3);
  for (int step = 101; step <= 110; ++step) second(3, step);
  EXPECT_EQ(pool->WorkerNum(), 3);
  EXPECT_EQ(pool->ThreadStarts(), starts);
  clock->Advance(std::chrono::seconds(6));
  EXPECT_TRUE(Eventually([&] { return pool->WorkerNum() == 1 && !pool->Watching(); }))
      << pool->WorkerNum() << " " << pool->Watching();
  // The one start that may come now is the renewal of the worker at the minimum, the load over.
  EXPECT_LE(pool->ThreadStarts(), starts + 1);
}

// A load that comes back every ten seconds and needs three workers at once, five seconds
// apart from the last: the workers above the minimum leave five seconds after the first round
// (the load looked over), and the second round has to start them again; from then on the pool
// keeps them while it has needed them within the last minute, so the rounds start no more
// threads (every round started two before). Once the load has stopped for a minute, they go.
TEST_F(ClockedPoolTest, ALoadThatComesBackAtIntervalsKeepsItsWorkersOnceItCameBack) {
  pool->ConfigClock(clock).ConfigMinWork(1).ConfigMaxWork(3).ConfigGrowIfTaskPiled(1).Start();
  ASSERT_TRUE(AllAsleep());
  const auto ten_seconds = [&](int round) {
    for (int second = 1; second <= 10; ++second) SecondThenRound(second == 10 ? 3 : 0, round * 10 + second);
  };
  RoundAtOnce(3);
  ASSERT_EQ(pool->WorkerNum(), 3);
  const int64_t first = pool->ThreadStarts();
  ten_seconds(0);
  const int64_t starts = pool->ThreadStarts();
  ASSERT_GE(starts, first + 2);  // the workers left in between and were started again for this round
  for (int round = 1; round <= 10; ++round) {
    ten_seconds(round);
    ASSERT_EQ(pool->ThreadStarts(), starts) << round;
    ASSERT_EQ(pool->WorkerNum(), 3) << round;
  }
  for (int second = 0; second < 70 && (pool->WorkerNum() > 1 || pool->Watching()); ++second) {
    SecondThenRound(0, second);
  }
  EXPECT_EQ(pool->WorkerNum(), 1);
  EXPECT_FALSE(pool->Watching());
}

// Only the watcher grows this pool (piled-up tasks start no worker): it starts one once a group
// has waited an idle pass on the pool's clock, and none past the maximum, however often it looks.
TEST_F(ClockedPoolTest, GrowthStopsAtTheMaximum) {
  pool->ConfigClock(clock).ConfigMinWork(1).ConfigMaxWork(2).ConfigGrowIfTaskPiled(0).Start();
  std::atomic<int> started{0};
  for (int g = 0; g < 4; ++g) {
    ASSERT_FALSE(pool->PostTaskFunc(g, [&] {
      ++started;
      gate.Wait();
    }));
  }
  // The one worker is busy and the watcher waits for the oldest group's idle pass to end.
  ASSERT_TRUE(Eventually([&] { return started == 1 && clock->Sleepers() == 1; }));
  EXPECT_TRUE(pool->Watching());
  EXPECT_EQ(pool->WorkerNum(), 1);
  clock->Advance(std::chrono::milliseconds(100));
  ASSERT_TRUE(Eventually([&] { return started == 2; }));
  for (int pass = 0; pass < 5; ++pass) {
    ASSERT_TRUE(Asleep(1)) << pass;  // the watcher has looked again and found the maximum
    EXPECT_EQ(pool->WorkerNum(), 2) << pass;
    EXPECT_EQ(started, 2) << pass;
    clock->Advance(std::chrono::milliseconds(100));
  }
  gate.Open();
  ASSERT_TRUE(Eventually([&] { return started == 4; }));
}

// A worker above the minimum and the watcher stay until the pool has had no use for them for
// the linger (five seconds on its clock), then leave at their next look.
TEST_F(ClockedPoolTest, TheWatcherAndAWorkerAboveTheMinimumLeaveAfterTheLinger) {
  pool->ConfigClock(clock).ConfigMinWork(1).ConfigMaxWork(2).ConfigGrowIfTaskPiled(0).Start();
  std::atomic<int> started{0}, ran{0};
  for (int g = 0; g < 2; ++g) {
    ASSERT_FALSE(pool->PostTaskFunc(g, [&] {
      ++started;
      gate.Wait();
      ++ran;
    }));
  }
  ASSERT_TRUE(Eventually([&] { return started == 1 && clock->Sleepers() == 1; }));  // the watcher
  clock->Advance(std::chrono::milliseconds(100));  // both workers needed from here on
  ASSERT_TRUE(Eventually([&] { return pool->WorkerNum() == 2; }));
  gate.Open();
  ASSERT_TRUE(Eventually([&] { return ran == 2; }));
  ASSERT_TRUE(Asleep(3));  // the watcher and both workers, each until its next look
  const int64_t starts = pool->ThreadStarts();
  clock->Advance(std::chrono::seconds(4));
  ASSERT_TRUE(Asleep(3));  // each has looked after four seconds and stays
  EXPECT_TRUE(pool->Watching());
  EXPECT_EQ(pool->WorkerNum(), 2);
  clock->Advance(std::chrono::seconds(1));
  EXPECT_TRUE(Eventually([&] { return !pool->Watching() && pool->WorkerNum() == 1; }))
      << pool->Watching() << " " << pool->WorkerNum();
  ASSERT_TRUE(Asleep(1));  // the worker the pool keeps
  EXPECT_TRUE(pool->WaitForFuncDone("after", runtimetest::kHangLimit, [] {}));
  EXPECT_EQ(pool->ThreadStarts(), starts);
}

// A worker whose idle passes end with no work sleeps through them on the pool's clock: a pool
// without a worker above the minimum loses none, however far the clock moves.
TEST_F(ClockedPoolTest, WorkersAtTheMinimumStayThroughIdlePasses) {
  pool->ConfigClock(clock).ConfigMinWork(2).Start();
  ASSERT_TRUE(Asleep(2));
  for (int pass = 0; pass < 12; ++pass) {
    clock->Advance(std::chrono::seconds(1));
    ASSERT_TRUE(Asleep(2)) << pass;
  }
  EXPECT_EQ(pool->WorkerNum(), 2);
  EXPECT_EQ(pool->ThreadStarts(), 2);
}

// A worker at the minimum that drained 64 groups or more without a rest hands its place to a
// fresh thread as it begins to rest (a second idle on the pool's clock), once: what its
// allocator kept from that run ends with it. Fewer drains between two rests (however many in
// all), the idle seconds after a renewal, and a run that rests within the cooldown of the last
// renewal (2 s, doubled after each renewal that came within twice the cooldown of the one
// before) start none; the shape of the run (at once or one task after another) does not
// matter. The pool keeps serving throughout. Each task here has a group of its own, so that
// each is one drain.
TEST_F(ClockedPoolTest, AWorkerAtTheMinimumIsRenewedAsItRestsAfterALongRun) {
  pool->ConfigClock(clock).ConfigMinWork(1).ConfigMaxWork(1).Start();
  ASSERT_TRUE(Asleep(1));
  int key = 0;
  const auto run = [&](int n, bool at_once) {
    std::atomic<int> ran{0};
    for (int i = 0; i < n; ++i) {
      ASSERT_FALSE(pool->PostTaskFunc(key++, [&] { ++ran; }));
      if (!at_once) {
        ASSERT_TRUE(Eventually([&] { return ran == i + 1 && pool->TaskCnt() == 0; }));
      }
    }
    ASSERT_TRUE(Eventually([&] { return ran == n && pool->TaskCnt() == 0; }));
    ASSERT_TRUE(Asleep(1));
  };
  const auto idle_seconds = [&](int n) {
    for (int i = 0; i < n; ++i) {
      clock->Advance(std::chrono::seconds(1));
      ASSERT_TRUE(Asleep(1)) << i;
    }
  };
  struct Step {
    int tasks;         // run (one drain each), then idle seconds
    bool at_once;      // posted at once (a burst) or each after the last has run
    int rest;          // idle seconds after the run
    int64_t renewals;  // thread starts after them
  };
  // A run begins to rest a second after it ends: rest seconds after the run before began to.
  const Step steps[] = {{40, true, 8, 0},
                        {60, true, 8, 0},
                        {100, true, 2, 1},   // renewed; cooldown 2 s
                        {100, true, 2, 1},   // 2 s after: renewed; cooldown 4 s
                        {100, true, 2, 0},   // 2 s after: within it
                        {100, true, 8, 1},   // 4 s after: renewed; cooldown 8 s
                        {100, false, 8, 1},  // 8 s after, one task after another: renewed
                        {0, true, 8, 0}};
  for (const Step& step : steps) {
    const int64_t starts = pool->ThreadStarts();
    run(step.tasks, step.at_once);
    idle_seconds(2);
    EXPECT_TRUE(Eventually([&] { return pool->ThreadStarts() == starts + step.renewals; }))
        << step.tasks << " tasks: " << pool->ThreadStarts() - starts << " starts";
    idle_seconds(step.rest - 2);
    EXPECT_EQ(pool->ThreadStarts(), starts + step.renewals) << step.tasks << " tasks: renewed again while idle";
    EXPECT_EQ(pool->WorkerNum(), 1) << step.tasks;
  }
  EXPECT_TRUE(pool->WaitForFuncDone("after", runtimetest::kHangLimit, [] {}));
}

// What a task captured goes once the task has run, or once its post was refused: the pool keeps
// no task record, so an object a task holds is not kept alive in the pool.
TEST_F(PoolTest, NoTaskIsKeptOnceItRanOrWasRefused) {
  pool->ConfigChannelMaxQueueSize(1).Start();
  auto ran_obj = std::make_shared<int>(1);
  std::weak_ptr<int> ran_weak = ran_obj;
  ASSERT_TRUE(pool->WaitForFuncDone("g", runtimetest::kHangLimit, [held = std::move(ran_obj)] { (void)held; }));
  EXPECT_TRUE(Eventually([&] { return ran_weak.expired(); }));

  std::atomic<bool> blocking{false};
  ASSERT_FALSE(pool->PostTaskFunc("full", [&] {
    blocking = true;
    gate.Wait();
  }));
  ASSERT_TRUE(Eventually([&] { return blocking.load(); }));
  ASSERT_FALSE(pool->PostTaskFunc("full", [] {}));  // the one waiting task
  auto refused_obj = std::make_shared<int>(2);
  std::weak_ptr<int> refused_weak = refused_obj;
  EXPECT_TRUE(pool->PostTaskFunc("full", [held = std::move(refused_obj)] { (void)held; }));
  EXPECT_TRUE(refused_weak.expired());
  EXPECT_NE(pool->GroupStatus("full").find("last_push_fail_callstack:"), std::string::npos);
}

TEST_F(PoolTest, WaitForFuncDoneTellsWhetherTheFunctionFinishedInTime) {
  pool->ConfigMinWork(2).Start();
  EXPECT_TRUE(pool->WaitForFuncDone("quick", std::chrono::seconds(10), [] {}));
  EXPECT_FALSE(pool->WaitForFuncDone("slow", std::chrono::milliseconds(20), [&] { gate.Wait(); }));
}

TEST_F(PoolTest, APanickingTaskDoesNotEndItsWorker) {
  std::atomic<int> caught{0};
  SetPanicHook([&](const Variant&, const VariantList&) { return ++caught, true; });
  pool->ConfigMinWork(1).ConfigMaxWork(1).Start();
  std::atomic<bool> after{false};
  ASSERT_FALSE(pool->PostTaskFunc("g", [] { throw Panic("boom"); }));
  ASSERT_FALSE(pool->PostTaskFunc("g", [&] { after = true; }));
  ASSERT_TRUE(Eventually([&] { return after.load(); }));
  SetPanicHook(nullptr);
  EXPECT_EQ(caught, 1);
  EXPECT_EQ(pool->WorkerNum(), 1);
}

// A pool that may not start workers keeps posted tasks queued, for the report texts.
class QueuedPoolTest : public ::testing::Test {
 protected:
  void SetUp() override { pool->ConfigMaxWork(0); }
  void TearDown() override { pool->Stop(); }
  MultiGroupTaskRef pool = NewMultiGroupTask();
};

TEST_F(QueuedPoolTest, ReportsOfAFreshPoolAndOfOneGroup) {
  EXPECT_EQ(pool->StatusString(),
            "状态:开启\r\n组数量:0\r\n信号组数量:0, 信号数量:0\r\n当前工作纤程:0 (5->0)\r\n当前任务:0\r\n"
            "任务计数:push:0, pop:0, pushfail:0\r\n尚未执行完成任务组(最多罗列10组):\r\n");
  EXPECT_EQ(pool->GroupStatus("none"), "NULL");
  EXPECT_EQ(pool->GroupSimpleStatus("none"), "NULL");
  ASSERT_FALSE(pool->PostTaskFunc("g1", [] {}));
  ASSERT_FALSE(pool->PostTaskFunc("g1", [] {}));
  EXPECT_EQ(pool->GroupStatus("g1"),
            "id: g1(string)\nlastgoid:0\nlast_exec_start_t: (0 ms)\nwork: 0/1(max)\ntask: 2 (remain), 0(push fail)\n");
  EXPECT_EQ(pool->GroupSimpleStatus("g1"), "work: 0/1(max), task(r/f/n):2/0/2, goid:0(0 ms)");
  EXPECT_EQ(pool->GroupJSON(""), "NULL");
  ASSERT_FALSE(pool->PostTaskFunc("", [] {}));
  EXPECT_EQ(pool->GroupJSON(""), R"({"current-work-n":0,"max-allow-work-n":1,"remain":1,"push-err-n":0})");
  EXPECT_EQ(pool->TaskCnt(), 3);
}

TEST_F(QueuedPoolTest, DetailsListAtMostCountGroupsWithTasksLargestFirst) {
  for (int g = 0; g < 15; ++g) {
    for (int i = 0; i <= g; ++i) ASSERT_FALSE(pool->PostTaskFunc(Sprintf("k%02d", g), [] {}));
  }
  ASSERT_FALSE(pool->PostTaskFunc(std::string(60, 'x'), [] {}));
  const std::string details = pool->DetailsEx(false, 10);
  size_t blocks = 0;
  for (size_t pos = 0; (pos = details.find("id: ", pos)) != std::string::npos; ++pos) ++blocks;
  EXPECT_EQ(blocks, 10u);
  EXPECT_EQ(details.rfind("id: k14(string)\n", 0), 0u) << details;
  EXPECT_NE(details.find("\r\nid: k13(string)\n"), std::string::npos);
  EXPECT_EQ(details.find("id: k04"), std::string::npos);
  EXPECT_NE(pool->Details(true).find("id: " + std::string(48, 'x') + "(string)\n"), std::string::npos);
}

// The idle-group sweep with a hand-driven clock, on a pool whose workers (none at first: the
// minimum is 0) start with the first post. Its workers sweep as well as the test, after each
// drain and at their housekeeping passes: a test that sweeps itself looks at the outcome only
// while the pool's one worker is held in a task, or waits for the outcome.
class SweepTest : public PoolTest {
 protected:
  void SetUp() override { pool->ConfigClock(clock).ConfigMinWork(0).Start(); }
  bool RunAndWait(const Variant& key) { return pool->WaitForFuncDone(key, runtimetest::kHangLimit, [] {}); }
  // Every thread of the pool waits on the clock: each has looked (and swept when it was due).
  bool AllAsleep() {
    return Eventually([&] { return clock->Sleepers() == pool->WorkerNum() + (pool->Watching() ? 1 : 0); });
  }
  std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>();
};

TEST_F(SweepTest, AGroupIdleLongerThanTheTimeoutLosesItsQueue) {
  ASSERT_TRUE(RunAndWait("idle"));
  ASSERT_FALSE(pool->PostTaskFunc("stuck", [&] { gate.Wait(); }));  // never finishes a drain
  ASSERT_TRUE(Eventually([&] { return pool->GroupSimpleStatus("stuck").rfind("work: 1/1", 0) == 0; }));
  pool->doIdle();  // the first sweep has run (the worker's, after its first drain, or this one)
  clock->Advance(std::chrono::seconds(59));
  pool->doIdle();  // too soon after the last sweep
  EXPECT_EQ(pool->ChannelSize(), 2);
  clock->Advance(std::chrono::seconds(2));
  pool->doIdle();
  EXPECT_EQ(pool->ChannelSize(), 1);
  EXPECT_EQ(pool->GroupStatus("idle"), "NULL");
  EXPECT_NE(pool->GroupStatus("stuck"), "NULL");
  gate.Open();
  ASSERT_TRUE(RunAndWait("idle"));  // a later post makes a fresh queue
  // The worker gives itself back just after the task has signalled that it ran.
  EXPECT_TRUE(Eventually([&] {
    return pool->GroupSimpleStatus("idle").substr(0, 34) == "work: 0/1(max), task(r/f/n):0/0/1,";
  })) << pool->GroupSimpleStatus("idle");
}

// A key that holds the last reference to an object whose destructor uses the pool (it posts and
// changes a setting, both of which take the pool's table lock): the sweep destroys dropped keys
// only after it has given that lock up.
class UsesPoolWhenDestroyed : public Object {
 public:
  explicit UsesPoolWhenDestroyed(MultiGroupTaskRef pool, std::atomic<bool>* done) : pool_(std::move(pool)), done_(done) {}
  ~UsesPoolWhenDestroyed() override {
    pool_->ConfigChannelMaxWorkNum("other", 1);
    *done_ = !pool_->PostTaskFunc("other", [] {});
  }

 private:
  MultiGroupTaskRef pool_;
  std::atomic<bool>* done_;
};

TEST_F(SweepTest, ADroppedKeyIsDestroyedOutsideTheSweepsLock) {
  std::atomic<bool> destroyed_and_posted{false};
  {
    const Variant key(ObjectRef(std::make_shared<UsesPoolWhenDestroyed>(pool, &destroyed_and_posted)));
    ASSERT_TRUE(RunAndWait(key));
    ASSERT_TRUE(Eventually([&] { return pool->GroupSimpleStatus(key).rfind("work: 0/1", 0) == 0; }));  // drained
  }
  pool->doIdle();
  clock->Advance(std::chrono::seconds(61));
  // Swept by the test or by the worker, whichever asks first.
  EXPECT_TRUE(Eventually([&] {
    pool->doIdle();
    return destroyed_and_posted.load();
  }));
}

// Steady work in one group holds the pool above its minimum (one worker, the minimum being 0):
// its workers still sweep once per interval on the pool's clock, so another group, idle from
// 3 s on, is dropped after it is due (idle for more than the timeout, from 13 s) and at most one
// interval after that. The sweep used to be run only by workers at the minimum, so a pool its
// load held above it never dropped a group.
TEST_F(SweepTest, APoolHeldAboveItsMinimumByWorkInOneGroupDropsAnotherAfterItsTimeout) {
  constexpr auto kTimeout = std::chrono::seconds(10);
  constexpr auto kStep = std::chrono::milliseconds(200);
  pool->ConfigFreeChannelTimeout(std::chrono::duration<double>(kTimeout).count());
  auto at = std::chrono::milliseconds(0);  // on the pool's clock
  std::optional<std::chrono::milliseconds> dropped_at;
  while (at < std::chrono::seconds(3) + 2 * kTimeout + kStep && !dropped_at) {
    ASSERT_TRUE(RunAndWait("busy")) << at.count();
    if (at == std::chrono::seconds(3)) {
      ASSERT_TRUE(RunAndWait("idle"));
    }
    ASSERT_TRUE(AllAsleep()) << at.count();
    ASSERT_GT(pool->WorkerNum(), 0) << at.count();
    if (at >= std::chrono::seconds(3) && pool->GroupStatus("idle") == "NULL") dropped_at = at;
    clock->Advance(kStep);
    at += kStep;
  }
  ASSERT_TRUE(dropped_at.has_value()) << "the idle group was never dropped";
  EXPECT_GT(*dropped_at, std::chrono::seconds(3) + kTimeout);
  EXPECT_LE(*dropped_at, std::chrono::seconds(3) + 2 * kTimeout);
  EXPECT_NE(pool->GroupStatus("busy"), "NULL");
}

// Posting by key, and through a handle that keeps outliving the queues the sweep, or releases by
// the key's owner, drop. A queue dropped while a worker still ran its task would let a fresh
// queue's task run beside it.
struct RaceCase {
  bool through_handle;
  bool released;  // ReleaseGroup races the posts, else the idle sweep does
};
class SweepRaceTest : public SweepTest, public ::testing::WithParamInterface<RaceCase> {};

TEST_P(SweepRaceTest, APostRacingADropIsNeverLostReorderedNorRunBesideAnother) {
  pool->ConfigMinWork(4).Start();  // workers to run a wrongly fresh queue beside the old one
  pool->ConfigFreeChannelTimeout(1e-9);
  MultiGroupTask::GroupHandle group(Variant("k"));
  constexpr int kPosts = 3000;
  std::atomic<int> ran{0}, running{0};
  std::atomic<bool> disorder{false}, overlap{false}, posting{true};
  std::thread racer([&] {
    while (posting) {
      if (GetParam().released) {
        pool->ReleaseGroup("k");
        continue;
      }
      clock->Advance(std::chrono::milliseconds(1));
      pool->doIdle();
    }
  });
  int refused = 0;
  for (int i = 0; i < kPosts; ++i) {
    auto rec = std::make_shared<MultiGroupTaskRec>(TaskFunc([&, i] {
      if (running.fetch_add(1) != 0) overlap = true;
      if (ran.load() != i) disorder = true;
      if (i % 64 == 0) std::this_thread::yield();
      ran.fetch_add(1);
      running.fetch_sub(1);
    }), MultiGroupTask::onTaskFuncNoArgs);
    if (GetParam().through_handle ? pool->PostTask(group, rec) : pool->PostTask("k", rec)) ++refused;
    if (i % 16 == 0) std::this_thread::yield();
  }
  ASSERT_TRUE(Eventually([&] { return ran == kPosts; })) << ran;
  posting = false;
  racer.join();
  EXPECT_EQ(refused, 0);
  EXPECT_FALSE(disorder);
  EXPECT_FALSE(overlap);
}

INSTANTIATE_TEST_SUITE_P(ByKeyOrHandle, SweepRaceTest,
                         ::testing::Values(RaceCase{false, false}, RaceCase{true, false}, RaceCase{false, true},
                                           RaceCase{true, true}),
                         [](const auto& info) {
                           return std::string(info.param.through_handle ? "ThroughAHandle" : "ByKey") +
                                  (info.param.released ? "Released" : "Swept");
                         });

// Keys used once (a connection's or a finished timer's) are released by their owner: an idle
// queue goes at once, a busy one when its drain ends, and no sweep or clock is involved.
TEST_F(SweepTest, AReleasedGroupGoesOnceIdleAndOthersStay) {
  ASSERT_TRUE(RunAndWait("done"));
  ASSERT_TRUE(RunAndWait("kept"));
  ASSERT_TRUE(Eventually([&] { return pool->GroupSimpleStatus("done").rfind("work: 0/1", 0) == 0; }));
  ASSERT_FALSE(pool->PostTaskFunc("busy", [&] { gate.Wait(); }));
  ASSERT_TRUE(Eventually([&] { return pool->GroupSimpleStatus("busy").rfind("work: 1/1", 0) == 0; }));
  pool->ReleaseGroup("done");
  pool->ReleaseGroup("busy");
  pool->ReleaseGroup("never posted");
  EXPECT_EQ(pool->GroupStatus("done"), "NULL");
  EXPECT_NE(pool->GroupStatus("busy"), "NULL");  // its task still runs
  EXPECT_EQ(pool->ChannelSize(), 2);
  gate.Open();
  EXPECT_TRUE(Eventually([&] { return pool->GroupStatus("busy") == "NULL"; }));
  EXPECT_NE(pool->GroupStatus("kept"), "NULL");
  EXPECT_EQ(pool->ChannelSize(), 1);
  ASSERT_TRUE(RunAndWait("done"));  // a later post makes a fresh queue
}

TEST(DefaultWorkers, MadeOnceWithItsLimits) {
  ASSERT_TRUE(checkDefaultWorkers());
  MultiGroupTaskRef pool = DefaultWorkers();
  ASSERT_TRUE(pool);
  EXPECT_EQ(pool, MustDefaultWorkers());
  EXPECT_EQ(pool->GetChannelMaxQueueSize(), 8192);
  EXPECT_GE(pool->WorkerNum(), 2);
  EXPECT_NE(pool->StatusString().find("(2->8192)\r\n"), std::string::npos);
}

}  // namespace
}  // namespace utils
