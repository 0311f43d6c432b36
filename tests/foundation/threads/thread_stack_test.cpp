// Threads' stacks come back whole once their threads are joined (detached ones once they have
// ended and been reaped), and a captured call stack is only rendered when read.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <string>
#include <thread>

#include "foundation/threads/stack_trace.h"
#include "foundation/threads/thread.h"
#include "platform/os/thread.h"
#include "support/eventually.h"

namespace {

using testsupport::Eventually;

#ifndef PLATFORM_OS_SANITIZED
// Uses about n bytes of the calling thread's stack.
__attribute__((noinline)) int TouchStack(size_t n) {
  volatile char buf[4096];
  std::memset(const_cast<char*>(buf), 1, sizeof buf);
  return n <= sizeof buf ? buf[7] : buf[7] + TouchStack(n - sizeof buf);
}

bool UsesStack() { return TouchStack(200 * 1024) > 0; }

TEST(ThreadStacks, AJoinedThreadsStackGoesBackAndTheNextThreadMayTakeIt) {
  const size_t live = platform::os::LiveThreadStacks();
  platform::os::Thread t;
  std::atomic<bool> ran{false};
  ASSERT_TRUE(t.Start("stack-test", platform::os::kSmallStack, [&] { ran = UsesStack(); }).Ok());
  EXPECT_EQ(platform::os::LiveThreadStacks(), live + 1);
  t.Join();
  EXPECT_TRUE(ran.load());
  EXPECT_EQ(platform::os::LiveThreadStacks(), live);
  // A kept stack serves the next thread: it starts with none of the old thread's pages.
  ASSERT_TRUE(t.Start("stack-test", platform::os::kSmallStack, [&] { ran = UsesStack(); }).Ok());
  t.Join();
  EXPECT_EQ(platform::os::LiveThreadStacks(), live);
}

TEST(ThreadStacks, ADetachedThreadsStackGoesBackOnceItHasEndedAndBeenReaped) {
  const size_t live = platform::os::LiveThreadStacks();
  std::atomic<bool> go{false};
  {
    platform::os::Thread t;
    ASSERT_TRUE(t.Start("stack-test", platform::os::kSmallStack, [&] {
      while (!go.load()) std::this_thread::yield();
    }).Ok());
    t.Detach();
  }
  EXPECT_EQ(platform::os::ReapEndedThreads(), 1u);  // still running: not waited for
  EXPECT_EQ(platform::os::LiveThreadStacks(), live + 1);
  go = true;
  EXPECT_TRUE(Eventually([] { return platform::os::ReapEndedThreads() == 0; }));
  EXPECT_EQ(platform::os::LiveThreadStacks(), live);
}

TEST(ThreadStacks, AThreadThatDetachesItselfIsReapedToo) {
  const size_t live = platform::os::LiveThreadStacks();
  auto* t = new platform::os::Thread;
  std::atomic<bool> done{false};
  ASSERT_TRUE(t->Start("stack-test", platform::os::kSmallStack, [&] {
    t->Detach();
    delete t;
    done = true;
  }).Ok());
  ASSERT_TRUE(Eventually([&] { return done.load(); }));
  EXPECT_TRUE(Eventually([] { return platform::os::ReapEndedThreads() == 0; }));
  EXPECT_EQ(platform::os::LiveThreadStacks(), live);
}
#endif

TEST(CapturedStack, IsTakenAsAddressesAndRenderedWhenRead) {
  EXPECT_TRUE(utils::CapturedStack().empty());
  EXPECT_EQ(utils::CapturedStack().Text(), "");
  const utils::Time before = utils::Time::Now();
  const utils::CapturedStack stack = utils::CapturedStack::Take();
  ASSERT_FALSE(stack.empty());
  EXPECT_FALSE(stack.Taken().Before(before));
  const std::string text = stack.Text();
  const std::string head = "thread " + std::to_string(utils::GetCurrentTaskID()) + " [running]:\n";
  EXPECT_EQ(text.rfind(head, 0), 0u) << text;
  EXPECT_GT(text.size(), head.size()) << "at least one frame";
  // Another thread renders it as it was taken.
  std::string elsewhere;
  std::thread([&] { elsewhere = stack.Text(); }).join();
  EXPECT_EQ(elsewhere, text);
}

}  // namespace
