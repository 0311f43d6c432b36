// Hubs whose deliveries run on a pool they share with other owners (NewSubscribeCenterShared):
// no thread of their own, subscribers of one id in two hubs apart, a queue bound of the hub's
// own, and a hub that goes or stops leaves the pool serving the others.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>

#include "runtime/hub/subscribe_center.h"
#include "runtime/pool/default_workers.h"
#include "runtime/sync_helpers.h"
#include "support/eventually.h"

namespace utils {
namespace {

using runtimetest::Gate;
using testsupport::Eventually;

class SharedPoolHubTest : public ::testing::Test {
 protected:
  void SetUp() override { pool->ConfigMinWork(2).Start(); }
  void TearDown() override {
    gate.Open();
    pool->Stop();
  }
  SubscribeCenterRef NewHub() {
    SubscribeCenterRef hub = SubscribeCenter::Make(pool);
    hub->ConfigASyncDispatch(true).ConfigDispMode(SubscribeCenter::kDispPlain);
    return hub;
  }
  // Subscribes id on channel "t" of hub; a delivery of "block" waits for the gate.
  void Subscribe(const SubscribeCenterRef& hub, const std::string& id, std::atomic<int>& calls) {
    hub->SubscribeChannel("t", id, [&](auto&&, auto&&, auto&&, const Variant& data, auto&&, bool*) {
      ++calls;
      if (data == Variant("block")) {
        blocked = true;
        gate.Wait();
      }
      return true;
    });
  }
  MultiGroupTaskRef pool = NewMultiGroupTask();
  Gate gate;
  std::atomic<bool> blocked{false};
};

TEST_F(SharedPoolHubTest, HubsRunOnTheSharedPoolAndOneIdInTwoHubsDoesNotWaitForTheOther) {
  const int64_t starts = pool->ThreadStarts();
  auto a = NewHub(), b = NewHub();
  std::atomic<int> a_calls{0}, b_calls{0};
  Subscribe(a, "same", a_calls);
  Subscribe(b, "same", b_calls);
  ASSERT_EQ(a->DispatchSimple("t", "block"), 1);
  ASSERT_TRUE(Eventually([&] { return blocked.load(); }));
  ASSERT_EQ(b->DispatchSimple("t", 1), 1);
  EXPECT_TRUE(Eventually([&] { return b_calls == 1; }));  // while a's "same" is blocked
  EXPECT_EQ(pool->ThreadStarts(), starts);                // the pool's two workers did it all
  EXPECT_TRUE(a->IsASync());
  EXPECT_EQ(a->Task(), pool);
}

TEST_F(SharedPoolHubTest, TheHubsQueueBoundCountsItsSubscribersWaitingDeliveries) {
  auto hub = NewHub();
  EXPECT_EQ(hub->GetASyncTaskDefaultMaxQueue(), pool->GetChannelMaxQueueSize());
  hub->ConfigASyncTaskDefaultMaxQueue(2);
  EXPECT_EQ(hub->GetASyncTaskDefaultMaxQueue(), 2);
  EXPECT_EQ(pool->GetChannelMaxQueueSize(), 4096);  // the pool's own bound is left alone
  std::string refused;
  hub->OnPushFail.Set([&](auto&&, auto&&, const Variant& id, auto&&, auto&&) { refused = id.String(); });
  std::atomic<int> calls{0};
  Subscribe(hub, "s", calls);
  ASSERT_EQ(hub->DispatchSimple("t", "block"), 1);
  ASSERT_TRUE(Eventually([&] { return blocked.load(); }));
  EXPECT_EQ(hub->DispatchSimple("t", 1), 1);
  EXPECT_EQ(hub->DispatchSimple("t", 2), 1);
  EXPECT_EQ(hub->DispatchSimple("t", 3), 0);  // two wait already
  EXPECT_EQ(refused, "s");
  gate.Open();
  ASSERT_TRUE(Eventually([&] { return calls == 3; }));
  EXPECT_EQ(hub->DispatchSimple("t", 4), 1);  // the slots came back as the deliveries ran
  EXPECT_TRUE(Eventually([&] { return calls == 4; }));
}

TEST_F(SharedPoolHubTest, AHubThatStopsOrGoesLeavesThePoolServingTheOthers) {
  auto stays = NewHub();
  std::atomic<int> stays_calls{0}, goes_calls{0};
  Subscribe(stays, "s", stays_calls);
  {
    auto goes = NewHub();
    Subscribe(goes, "s", goes_calls);
    ASSERT_EQ(goes->DispatchSimple("t", "block"), 1);
    ASSERT_TRUE(Eventually([&] { return blocked.load(); }));
    ASSERT_EQ(goes->DispatchSimple("t", 1), 1);  // queued behind the blocked one
    goes->Stop();
    EXPECT_EQ(goes->DispatchSimple("t", 2), 0);  // refused once stopped
  }
  gate.Open();
  EXPECT_FALSE(pool->IsTerminated());
  ASSERT_EQ(stays->DispatchSimple("t", 1), 1);
  EXPECT_TRUE(Eventually([&] { return stays_calls == 1; }));
  // The queued delivery of the stopped hub called nothing.
  EXPECT_TRUE(Eventually([&] { return pool->TaskCnt() == 0; }));
  EXPECT_EQ(goes_calls, 1);
}

// A subscriber's group in the shared pool goes with its queue, however the subscriber goes: a hub
// loaded and released again and again must not leave a group per subscriber in the pool until
// its idle sweep (which a pool kept above its minimum never runs).
TEST_F(SharedPoolHubTest, ASubscriberThatGoesLeavesNoGroupInThePool) {
  enum class Goes { kUnsubscribed, kWithItsHub, kUnsubscribedWhileItsDeliveryRuns };  // the gate opens once: last
  for (const Goes how : {Goes::kUnsubscribed, Goes::kWithItsHub, Goes::kUnsubscribedWhileItsDeliveryRuns}) {
    SCOPED_TRACE(static_cast<int>(how));
    const bool running = how == Goes::kUnsubscribedWhileItsDeliveryRuns;
    const int32_t groups = pool->ChannelSize();
    auto hub = NewHub();
    std::atomic<int> calls{0};
    Subscribe(hub, "s", calls);
    Subscribe(hub, "other", calls);
    ASSERT_EQ(hub->DispatchSimple("t", running ? "block" : "x"), 2);
    ASSERT_TRUE(Eventually([&] { return running ? blocked.load() : calls == 2; }));
    EXPECT_EQ(pool->ChannelSize(), groups + 2);
    if (how == Goes::kWithItsHub) {
      hub.reset();
    } else {
      // Unsubscribing waits for a call under way: from another thread while it is blocked.
      std::thread leaving([&] {
        hub->UnsubscribeChannel("t", "s");
        hub->UnsubscribeChannel("t", "other");
      });
      if (running) gate.Open();
      leaving.join();
    }
    EXPECT_TRUE(Eventually([&] { return pool->ChannelSize() == groups; })) << pool->ChannelSize();
  }
}

TEST(SharedHubTest, NewSubscribeCenterSharedPostsToTheProcessWidePool) {
  auto hub = NewSubscribeCenterShared();
  EXPECT_EQ(hub->Task(), MustDefaultWorkers());
  Gate ran;
  hub->SubscribeChannel("t", "s", [&](auto&&...) {
    ran.Open();
    return true;
  });
  ASSERT_EQ(hub->DispatchSimple("t", 1), 1);
  EXPECT_TRUE(ran.Wait());
  hub->UnSubscribeAllChannel("s");
}

}  // namespace
}  // namespace utils
