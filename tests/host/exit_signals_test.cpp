#include "host/app/exit_signals.h"

#include <gtest/gtest.h>
#include <pthread.h>
#include <unistd.h>

#include <condition_variable>
#include <mutex>

namespace {

TEST(ExitSignalWatch, CallsBackOnTheWatchedSignalAndStops) {
  // SIGUSR2 stands in for SIGTERM, which would end the test binary if it slipped through.
  app::BlockExitSignals({SIGUSR2});
  std::mutex mu;
  std::condition_variable cv;
  std::vector<int> seen;
  {
    app::ExitSignalWatch watch;
    ASSERT_TRUE(watch.Start({SIGUSR2}, [&](int sig) {
                   std::lock_guard lock(mu);
                   seen.push_back(sig);
                   cv.notify_all();
                 }).Ok());
    ::kill(::getpid(), SIGUSR2);
    std::unique_lock lock(mu);
    ASSERT_TRUE(cv.wait_for(lock, std::chrono::seconds(30), [&] { return !seen.empty(); }));
  }  // the destructor stops and joins the watcher
  EXPECT_EQ(seen, std::vector<int>{SIGUSR2});
}

}  // namespace
