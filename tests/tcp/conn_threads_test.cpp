#include "tcp/conn_threads.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>

#include "support/eventually.h"
#include "support/proc_threads.h"

namespace zuknet {
namespace {

using testsupport::Eventually;
using testsupport::ThreadsNamed;

// A gate that threads wait at until the test opens it.
class Gate {
 public:
  void Wait() {
    std::unique_lock lock(mu_);
    cv_.wait(lock, [this] { return open_; });
  }
  void Open() {
    std::lock_guard lock(mu_);
    open_ = true;
    cv_.notify_all();
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  bool open_ = false;
};

// JoinAll joins every thread before it returns (none is left in /proc), and with a limit it
// names the threads that still run instead of waiting for them.
TEST(ConnThreadsTest, JoinAllJoinsEveryThreadOrNamesTheOnesStillRunning) {
  ConnThreads threads;
  Gate gate;
  std::atomic<int> ended{0};
  for (int i = 0; i < 20; ++i) ASSERT_FALSE(threads.Start("ct-quick", [&] { ++ended; }));
  ASSERT_FALSE(threads.Start("ct-held", [&] { gate.Wait(); }));
  // The quick threads have run their work; the held one keeps JoinAll waiting its whole time.
  ASSERT_TRUE(Eventually([&] { return ended.load() == 20; }));
  EXPECT_EQ(threads.JoinAll(std::chrono::milliseconds(500)), 1);
  EXPECT_EQ(ended.load(), 20);
  EXPECT_EQ(ThreadsNamed("ct-quick"), 0);
  EXPECT_EQ(ThreadsNamed("ct-held"), 1);
  gate.Open();
  EXPECT_EQ(threads.JoinAll(), 0);
  EXPECT_EQ(ThreadsNamed("ct-held"), 0);
  EXPECT_EQ(threads.Running(), 0u);
}

// On one of the set's threads JoinAll waits for the others only; the caller itself is joined
// later. An owner kept alive by its threads and dropped by the last of them is destroyed on
// that thread without waiting for itself.
TEST(ConnThreadsTest, ItsOwnThreadsNeverWaitForThemselves) {
  struct Owner {
    ConnThreads threads;
  };
  auto owner = std::make_shared<Owner>();
  Gate gate;
  std::atomic<int> joinedFromInside{-1};
  std::atomic<bool> inside{false};
  ASSERT_FALSE(owner->threads.Start("ct-other", [&] { gate.Wait(); }));
  ASSERT_FALSE(owner->threads.Start("ct-self", [&, keep = owner] {
    inside = keep->threads.OnOwnThread();
    gate.Open();
    joinedFromInside = keep->threads.JoinAll();
  }));
  ASSERT_TRUE(Eventually([&] { return joinedFromInside.load() == 0; }));
  EXPECT_TRUE(inside.load());
  EXPECT_FALSE(owner->threads.OnOwnThread());
  // The last reference goes with the thread that holds it.
  owner.reset();
  EXPECT_TRUE(Eventually([] { return ThreadsNamed("ct-") == 0; }));
}

}  // namespace
}  // namespace zuknet
