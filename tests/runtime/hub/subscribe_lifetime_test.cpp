// Once UnsubscribeChannel returns, no callback of that subscriber id runs any more: neither the
// current one nor one that a same-id subscription replaced while it was still running. Checked
// on both kinds of hub: the running call is in a dispatching thread (synchronous) or in a worker
// of the hub's pool (asynchronous).
#include <gtest/gtest.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "runtime/hub/subscribe_center.h"
#include "runtime/sync_helpers.h"
#include "support/eventually.h"
#include "support/proc_threads.h"

namespace utils {
namespace {

using runtimetest::Gate;
using testsupport::Eventually;

struct HubKind {
  const char* name;
  std::function<SubscribeCenterRef()> make;
};

class UnsubscribeLifetime : public ::testing::TestWithParam<HubKind> {};

// Unsubscribes id "s" from channel on another thread while a call that dispatcher started is
// held at gate: the unsubscribe must not return before the gate opens, and when it returns the
// held call has set done. The unsubscriber is seen to have removed the subscription and to be
// blocked (the wait for the held call) before the test looks at whether it returned, which one
// that does not wait does at once after the removal.
void ExpectUnsubscribeWaitsForTheHeldCall(SubscribeCenter& hub, const std::string& channel, Gate& gate,
                                          const std::atomic<bool>& done, std::thread& dispatcher) {
  std::atomic<bool> returned{false};
  std::atomic<long> tid{0};
  bool done_at_return = false;
  std::thread unsubscriber([&] {
    tid = ::syscall(SYS_gettid);
    EXPECT_TRUE(hub.UnsubscribeChannel(channel, "s"));
    done_at_return = done;
    returned = true;
  });
  EXPECT_TRUE(Eventually([&] {
    return returned || (tid != 0 && hub.ChannelSubscribeCount(channel) == 0 && testsupport::ThreadBlocked(tid));
  }));
  EXPECT_FALSE(returned);
  gate.Open();
  unsubscriber.join();
  dispatcher.join();
  EXPECT_TRUE(done_at_return);
}

TEST_P(UnsubscribeLifetime, WaitsForTheCallbackThatAResubscriptionReplaced) {
  const SubscribeCenterRef hub = GetParam().make();
  Gate gate;
  std::atomic<bool> entered{false}, old_done{false}, new_called{false};
  hub->SubscribeChannel("c", "s", [&](auto&&, auto&&, auto&&, auto&&, auto&&, bool*) {
    entered = true;
    gate.Wait();
    old_done = true;
    return true;
  });
  std::thread dispatcher([&] { hub->DispatchSimple("c", Variant(1)); });
  ASSERT_TRUE(Eventually([&] { return entered.load(); }));
  hub->SubscribeChannel("c", "s", [&](auto&&, auto&&, auto&&, auto&&, auto&&, bool*) { return new_called = true; });

  ExpectUnsubscribeWaitsForTheHeldCall(*hub, "c", gate, old_done, dispatcher);
  hub->DispatchSimple("c", Variant(2));
  EXPECT_FALSE(new_called);
}

// Subscribers come and go while other threads dispatch: once UnsubscribeChannel has returned,
// the callback is never entered again, and the lists the dispatchers walk stay valid (the
// sanitizer builds check the memory).
TEST_P(UnsubscribeLifetime, NoCallEntersAfterTheUnsubscribeReturnedWhileOthersDispatch) {
  const SubscribeCenterRef hub = GetParam().make();
  constexpr int kRounds = 200;
  std::vector<std::atomic<bool>> gone(kRounds);
  std::atomic<int> late_calls{0}, calls{0};
  std::atomic<bool> done{false};
  // Subscribers ahead of the changing one make each walk long, so that walks that began before a
  // removal reach the removed subscriber after the unsubscribe returned.
  constexpr int kSteady = 50;
  for (int i = 0; i < kSteady; ++i) {
    hub->SubscribeChannel("c", "steady" + std::to_string(i), [](auto&&...) {
      std::this_thread::yield();
      return true;
    });
  }
  std::vector<std::thread> dispatchers;
  for (int i = 0; i < 3; ++i) {
    dispatchers.emplace_back([&] {
      while (!done) hub->DispatchSimple("c", Variant(1));
    });
  }
  for (int k = 0; k < kRounds; ++k) {
    hub->SubscribeChannel("c", k, [&, k](auto&&...) {
      ++calls;
      if (gone[k]) ++late_calls;
      return true;
    });
    if (k % 2 == 0) std::this_thread::yield();
    ASSERT_TRUE(hub->UnsubscribeChannel("c", k));
    gone[k] = true;
  }
  done = true;
  for (auto& t : dispatchers) t.join();
  EXPECT_EQ(late_calls.load(), 0);
  EXPECT_EQ(hub->ChannelSubscribeCount("c"), kSteady);
}

INSTANTIATE_TEST_SUITE_P(Hubs, UnsubscribeLifetime,
                         ::testing::Values(HubKind{"Synchronous", [] { return NewSubscribeCenter(); }},
                                           HubKind{"Asynchronous", [] { return NewSubscribeCenterASync(); }}),
                         [](const ::testing::TestParamInfo<HubKind>& info) { return std::string(info.param.name); });

// A removed callback is destroyed (with what it holds) once no walk uses it: at once when
// nobody walks, else when the walk that removed it ends. The trace of the last walk keeps
// naming the subscriber.
TEST(UnsubscribeRelease, RemovedCallbackGoesOnceNoWalkUsesIt) {
  for (const bool from_inside : {false, true}) {
    SCOPED_TRACE(from_inside ? "unsubscribed by its own call" : "unsubscribed between walks");
    const SubscribeCenterRef hub = NewSubscribeCenter();
    auto token = std::make_shared<int>(0);
    hub->SubscribeChannel("c", "holder", [hub_raw = hub.get(), token, from_inside](auto&&...) {
      if (from_inside) hub_raw->UnsubscribeChannel("c", "holder");
      return true;
    });
    EXPECT_EQ(hub->DispatchSimple("c", Variant(1)), 1);
    if (!from_inside) {
      EXPECT_TRUE(hub->UnsubscribeChannel("c", "holder"));
    }
    EXPECT_EQ(token.use_count(), 1);
    // The channel went with its last subscriber, also when that one left from inside its call.
    EXPECT_EQ(hub->ChannelStatusString("c"), "");
    EXPECT_EQ(hub->ChannelCount(), 0);
  }
}

// A call made twenty dispatches deep (a callback dispatching on the next channel) is still seen
// by an unsubscribe from another thread, which waits for it.
TEST(UnsubscribeDeepCall, WaitsForACallFarDownADispatchChain) {
  constexpr int kDepth = 20;
  const SubscribeCenterRef hub = NewSubscribeCenter();
  Gate gate;
  std::atomic<bool> entered{false}, deep_done{false};
  for (int level = 0; level < kDepth; ++level) {
    hub->SubscribeChannel("c" + std::to_string(level), "s", [&, level](auto&&...) {
      if (level + 1 < kDepth) {
        hub->DispatchSimple("c" + std::to_string(level + 1), Variant(level + 1));
      } else {
        entered = true;
        gate.Wait();
      }
      if (level == 15) deep_done = true;
      return true;
    });
  }
  std::thread dispatcher([&] { hub->DispatchSimple("c0", Variant(0)); });
  ASSERT_TRUE(Eventually([&] { return entered.load(); }));
  ExpectUnsubscribeWaitsForTheHeldCall(*hub, "c15", gate, deep_done, dispatcher);
}

}  // namespace
}  // namespace utils
