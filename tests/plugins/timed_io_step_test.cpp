#include "plugins/common/timed_io_step.h"

#include <gtest/gtest.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

#include "support/eventually.h"
#include "support/proc_threads.h"

namespace plugtest {
namespace {

using testsupport::Eventually;
using testsupport::ThreadsNamed;

// A step that blocks until the test lets it go, as a fetch waits for a peer.
struct HeldStep {
  std::mutex mu;
  std::condition_variable cv;
  bool open = false;
  bool answer = true;
  std::atomic<int> started{0};
  std::atomic<int> ended{0};

  bool Run() {
    ++started;
    std::unique_lock lock(mu);
    cv.wait_for(lock, std::chrono::seconds(30), [&] { return open; });
    ++ended;
    return answer;
  }
  void Open(bool with_answer = true) {
    std::lock_guard lock(mu);
    answer = with_answer;
    open = true;
    cv.notify_all();
  }
};

// A runner whose first step the test has started and holds.
class OffTimerStepTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(task());
    ASSERT_TRUE(Eventually([&] { return held.started == 1; }));
  }
  void TearDown() override {
    held.Open();
    if (peer.joinable()) peer.join();
  }
  // Lets the step go, from another thread, once the calling thread is blocked (the wait for the
  // step that the test makes next).
  void OpenLater() {
    const long waiter = ::syscall(SYS_gettid);
    peer = std::thread([this, waiter] {
      EXPECT_TRUE(Eventually([&] { return testsupport::ThreadBlocked(waiter); }));
      held.Open();
    });
  }

  HeldStep held;
  std::thread peer;
  std::shared_ptr<plugins::OffTimerStep> stepper = plugins::OffTimerStep::Make([&] { return held.Run(); });
  std::function<bool()> task = stepper->TimerTask();
};

TEST_F(OffTimerStepTest, ADueStepIsSkippedWhileTheLastOneRunsAndAFalseAnswerEndsTheTask) {
  EXPECT_TRUE(task());  // skipped: the step still waits
  EXPECT_TRUE(task());
  EXPECT_EQ(held.started, 1);
  held.Open(false);
  ASSERT_TRUE(Eventually([&] { return held.ended == 1 && ThreadsNamed("timed-step") == 0; }));
  EXPECT_FALSE(task());  // the finished step answered false
  EXPECT_EQ(held.started, 1);
}

TEST_F(OffTimerStepTest, StopWaitsForTheRunningStepAndJoinsItsThread) {
  OpenLater();
  EXPECT_TRUE(stepper->Stop(std::chrono::seconds(30)));  // no step runs any more
  EXPECT_EQ(held.ended, 1);
  EXPECT_EQ(ThreadsNamed("timed-step"), 0);  // joined before Stop returned
  EXPECT_FALSE(task());  // stopped: no step starts any more
  EXPECT_EQ(held.started, 1);
}

// A step that outlasts the wait does not hold the release: the timer task keeps skipping while
// it runs and joins it at its first due call after it ended.
TEST_F(OffTimerStepTest, AStepThatOutlastsTheWaitIsJoinedByTheNextDueCall) {
  EXPECT_FALSE(stepper->Stop(std::chrono::milliseconds(50)));  // the step still runs
  EXPECT_EQ(ThreadsNamed("timed-step"), 1);
  EXPECT_TRUE(task());  // still running: skipped, the task goes on
  held.Open();
  ASSERT_TRUE(Eventually([&] { return held.ended == 1; }));
  EXPECT_FALSE(task());
  EXPECT_EQ(ThreadsNamed("timed-step"), 0);
  EXPECT_EQ(held.started, 1);
}

// The last owner that lets go joins the step's thread: nothing outlives the runner.
TEST_F(OffTimerStepTest, ReleasingTheRunnerJoinsARunningStep) {
  OpenLater();
  task = nullptr;
  stepper.reset();
  EXPECT_EQ(held.ended, 1);
  EXPECT_EQ(ThreadsNamed("timed-step"), 0);
}

}  // namespace
}  // namespace plugtest
