#include "foundation/variant/clock.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

namespace utils {
namespace {

using namespace std::chrono_literals;

// Polls until pred holds or ten seconds pass (a guard against a hang only).
template <class Pred>
bool Within(Pred pred) {
  const auto until = std::chrono::steady_clock::now() + 10s;
  while (!pred()) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(1ms);
  }
  return true;
}

// A thread waiting on a ManualClock for a deadline one second ahead, until the clock reaches it
// or Stop (a wake for neither waits again).
struct Sleeper {
  explicit Sleeper(ManualClock& clock) : deadline(clock.Steady() + 1s) {
    thread = std::thread([this, &clock] {
      std::unique_lock lock(mu);
      while (!stop) {
        if (clock.WaitUntil(cv, lock, deadline)) {
          reached = true;
          break;
        }
      }
      returned = true;
    });
  }
  ~Sleeper() {
    Stop();
    thread.join();
  }
  void Stop() {
    std::lock_guard lock(mu);
    stop = true;
    cv.notify_all();
  }
  std::mutex mu;
  std::condition_variable cv;
  bool stop = false;  // guarded by mu
  const SteadyTime deadline;
  std::atomic<bool> returned{false}, reached{false};
  std::thread thread;
};

// The wait ends when Advance reaches its deadline: it is counted among the sleepers until then,
// and an Advance short of the deadline leaves it waiting (it is still counted afterwards).
TEST(ManualClock, AWaitEndsWhenAdvanceReachesItsDeadline) {
  ManualClock clock;
  Sleeper s(clock);
  ASSERT_TRUE(Within([&] { return clock.Sleepers() == 1; }));
  clock.Advance(999ms);
  EXPECT_TRUE(Within([&] { return clock.Sleepers() == 1; }));  // its deadline is still ahead
  EXPECT_FALSE(s.returned);
  clock.Advance(1ms);
  EXPECT_EQ(clock.Sleepers(), 0);  // a deadline reached is no sleeper's, whether it has woken yet or not
  ASSERT_TRUE(Within([&] { return s.returned.load(); }));
  EXPECT_TRUE(s.reached);
}

// A notify ends the wait before the deadline, which it reports as not reached, and takes the
// sleeper off the count; a deadline already passed returns at once.
TEST(ManualClock, ANotifyEndsTheWaitEarlyAndAPassedDeadlineReturnsAtOnce) {
  ManualClock clock;
  Sleeper s(clock);
  ASSERT_TRUE(Within([&] { return clock.Sleepers() == 1; }));
  s.Stop();
  ASSERT_TRUE(Within([&] { return s.returned.load(); }));
  EXPECT_FALSE(s.reached);
  EXPECT_EQ(clock.Sleepers(), 0);

  std::mutex mu;
  std::condition_variable cv;
  std::unique_lock lock(mu);
  EXPECT_TRUE(clock.WaitUntil(cv, lock, clock.Steady()));
  EXPECT_TRUE(lock.owns_lock());
}

// Many sleepers on one mutex and condition variable, woken together while other threads advance
// the clock: none is left waiting past its deadline, and none outlives the clock's hold on it.
TEST(ManualClock, AdvancesFromSeveralThreadsWakeEverySleeperThatIsDue) {
  ManualClock clock;
  std::mutex mu;
  std::condition_variable cv;
  constexpr int kSleepers = 8;
  std::atomic<int> woke{0};
  std::vector<std::thread> sleepers;
  for (int i = 0; i < kSleepers; ++i) {
    sleepers.emplace_back([&, i] {
      std::unique_lock lock(mu);
      const SteadyTime deadline = clock.Steady() + std::chrono::milliseconds(10 * (i + 1));
      while (!clock.WaitUntil(cv, lock, deadline)) {
      }
      ++woke;
    });
  }
  ASSERT_TRUE(Within([&] { return clock.Sleepers() == kSleepers; }));
  std::vector<std::thread> advancers;
  for (int i = 0; i < 4; ++i) {
    advancers.emplace_back([&] {
      for (int step = 0; step < 30; ++step) clock.Advance(1ms);
    });
  }
  for (auto& t : advancers) t.join();  // 120 ms in all: past every deadline
  for (auto& t : sleepers) t.join();
  EXPECT_EQ(woke, kSleepers);
}

// The system clock waits in real time, at most until the deadline.
TEST(SystemClock, WaitUntilEndsAtTheDeadline) {
  std::mutex mu;
  std::condition_variable cv;
  std::unique_lock lock(mu);
  const SteadyTime deadline = SystemClock().Steady() + 20ms;
  while (!SystemClock().WaitUntil(cv, lock, deadline)) {
  }
  EXPECT_GE(std::chrono::steady_clock::now(), deadline);
}

}  // namespace
}  // namespace utils
