#include "foundation/threads/wait_group.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "foundation/threads/panic.h"
#include "foundation/variant/slice_index.h"
#include "support/eventually.h"

namespace {

using namespace utils;
using namespace std::chrono_literals;

TEST(WaitFor, ReturnsWhenTheGroupIsDoneOrTheTimeoutPasses) {
  WaitGroup done;
  EXPECT_TRUE(WaitFor(done, 0ns));

  WaitGroup never;
  never.Add(1);
  const auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(WaitFor(never, 50ms));
  EXPECT_GE(std::chrono::steady_clock::now() - start, 50ms);
  never.Done();

  WaitGroup later;
  later.Add(2);
  std::thread t([&] {
    later.Done();
    std::this_thread::sleep_for(10ms);  // the second Done comes later; either order passes
    later.Done();
  });
  EXPECT_TRUE(WaitFor(later, 10s));
  t.join();
}

TEST(WaitGroup, ANegativeCountIsAPanic) {
  WaitGroup g;
  try {
    g.Done();
    FAIL() << "no panic";
  } catch (const Panic& p) {
    EXPECT_EQ(p.value(), Variant("sync: negative WaitGroup counter"));
  }
}

TEST(ExecTimeOut, TrueWhenTheFunctionEndsInTime) {
  std::atomic<bool> ran{false};
  EXPECT_TRUE(ExecTimeOut([&] { ran = true; }, 10s));
  EXPECT_TRUE(ran);
}

TEST(ExecTimeOut, ASlowFunctionIsNotStoppedByTheTimeout) {
  auto release = std::make_shared<std::promise<void>>();
  auto finished = std::make_shared<std::promise<void>>();
  std::shared_future<void> go = release->get_future().share();
  std::future<void> end = finished->get_future();
  EXPECT_FALSE(ExecTimeOut(
      [go, finished] {
        go.wait();
        finished->set_value();
      },
      20ms));
  release->set_value();
  EXPECT_EQ(end.wait_for(10s), std::future_status::ready);
}

TEST(ExecTimeOut, AFailingFunctionIsCaughtAndEnds) {
  std::atomic<int> caught{0};
  SetPanicHook([&](const Variant& v, const VariantList&) {
    if (v == Variant("oops")) ++caught;
    return true;
  });
  EXPECT_TRUE(ExecTimeOut([] { throw Panic("oops"); }, 10s));
  // The wait ends as the function unwinds; the thread's wrapper reports the panic just after.
  EXPECT_TRUE(testsupport::Eventually([&] { return caught.load() == 1; }));
  SetPanicHook(nullptr);
}

TEST(SliceIndex, FindsTheFirstDeeplyEqualElement) {
  const VariantList list{"a", "b", "a", int32_t{1}, VariantList{1, "x"}};
  struct Case {
    Variant value;
    int want;
  } cases[] = {
      {"a", 0}, {"b", 1}, {"c", -1}, {int32_t{1}, 3}, {int64_t{1}, -1}, {VariantList{1, "x"}, 4}, {VariantList{1}, -1},
  };
  for (const Case& c : cases) EXPECT_EQ(SliceIndex(list, c.value), c.want) << c.value.String();
  EXPECT_EQ(SliceIndex(std::vector<std::string>{"x", "y"}, std::string("y")), 1);
  EXPECT_EQ(SliceIndex(VariantList{}, Variant("a")), -1);
}

}  // namespace
