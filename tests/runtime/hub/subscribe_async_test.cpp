#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "foundation/text/date_helpers.h"
#include "runtime/hub/subscribe_center.h"
#include "runtime/sync_helpers.h"
#include "support/eventually.h"

namespace utils {
namespace {

using runtimetest::Gate;
using testsupport::Eventually;

// An asynchronous hub with one subscriber ("slow") whose first delivery blocks until the test
// opens the gate.
class AsyncHubTest : public ::testing::Test {
 protected:
  void SubscribeSlow(const std::string& channel) {
    hub->SubscribeChannel(channel, "slow", [this](auto&&, auto&&, auto&&, const Variant& data, auto&&, bool*) {
      ++slow_calls;
      if (data == Variant("block")) {
        slow_entered = true;
        gate.Wait();
      }
      return true;
    });
  }
  void BlockSlow(const std::string& channel) {
    ASSERT_EQ(hub->DispatchSimple(channel, "block"), 1);
    ASSERT_TRUE(Eventually([&] { return slow_entered.load(); }));
  }
  void TearDown() override {
    gate.Open();
    hub->Stop();
  }

  SubscribeCenterRef hub = NewSubscribeCenterASync();
  Gate gate;
  std::atomic<bool> slow_entered{false};
  std::atomic<int> slow_calls{0};
};

TEST_F(AsyncHubTest, EachSubscriberSeesItsMessagesInOrderOneAtATime) {
  constexpr int kMessages = 400;
  std::mutex mu;
  std::map<std::string, std::vector<int>> seen;
  std::map<std::string, std::atomic<int>> busy;
  busy["a"];
  busy["b"];
  std::atomic<bool> overlap{false};
  std::atomic<bool> off_thread{true};
  const auto dispatcher = std::this_thread::get_id();
  runtimetest::AtScopeExit stop_first{[&] { hub->Stop(); }};  // workers end before the locals they use
  auto cb = [&](const Variant&, const std::string&, const Variant& id, const Variant& data, const Variant&, bool*) {
    const std::string who = *id.Get<std::string>();
    if (busy[who].fetch_add(1) != 0) overlap = true;
    if (std::this_thread::get_id() == dispatcher) off_thread = false;
    {
      std::lock_guard lock(mu);
      seen[who].push_back(static_cast<int>(data.AsInt64()));
    }
    busy[who].fetch_sub(1);
    return true;
  };
  hub->SubscribeChannel("x", "a", cb);
  hub->SubscribeChannel("y", "a", cb);  // one queue for both of a's channels
  hub->SubscribeChannel("y", "b", cb);
  int queued = 0;
  for (int i = 0; i < kMessages; ++i) queued += hub->DispatchSimple(i % 2 ? "y" : "x", i);
  EXPECT_EQ(queued, kMessages + kMessages / 2);
  ASSERT_TRUE(Eventually([&] {
    std::lock_guard lock(mu);
    return seen["a"].size() == kMessages && seen["b"].size() == kMessages / 2;
  }));
  std::vector<int> want_a, want_b;
  for (int i = 0; i < kMessages; ++i) {
    want_a.push_back(i);
    if (i % 2) want_b.push_back(i);
  }
  std::lock_guard lock(mu);
  EXPECT_EQ(seen["a"], want_a);
  EXPECT_EQ(seen["b"], want_b);
  EXPECT_FALSE(overlap);
  EXPECT_TRUE(off_thread);
}

TEST_F(AsyncHubTest, TheDeliveryPastTheQueueLimitOfABlockedSubscriberIsRefused) {
  SubscribeSlow("t");
  BlockSlow("t");  // running, so no longer waiting in the queue
  std::atomic<int> fast_calls{0};
  hub->SubscribeChannel("t", "fast", [&](auto&&...) { return ++fast_calls, true; });
  std::vector<std::string> failed;
  hub->OnPushFail.Set([&](const Variant& sender, const std::string& ch, const Variant& id, const Variant& data,
                          const Variant& tag) {
    failed.push_back(sender.String() + "|" + ch + "|" + id.String() + "|" + data.String() + "|" + tag.String());
  });
  runtimetest::AtScopeExit stop_first{[&] {
    gate.Open();
    hub->Stop();
  }};
  ASSERT_EQ(hub->GetASyncTaskDefaultMaxQueue(), 4096);
  int queued = 0;
  for (int i = 0; i < 4096; ++i) queued += hub->DispatchData("t", "s", i, "g");
  EXPECT_EQ(queued, 2 * 4096);
  EXPECT_TRUE(failed.empty());
  EXPECT_EQ(hub->DispatchData("t", "s", "one too many", "g"), 1);  // only "fast" took it
  EXPECT_EQ(failed, std::vector<std::string>{"s|t|slow|one too many|g"});
  const std::string status = hub->ChannelStatusString("t");
  EXPECT_NE(status.find("fail:\t1\r\n"), std::string::npos) << status;
  EXPECT_NE(status.find("push:\t0(s) 8194\r\n"), std::string::npos) << status;
  ASSERT_TRUE(Eventually([&] { return fast_calls.load() == 4097; }));  // fast goes on meanwhile

  gate.Open();
  ASSERT_TRUE(Eventually([&] { return slow_calls.load() == 4097; }));
  EXPECT_TRUE(Eventually([&] { return hub->StatusSimple() == "push:8194, pop:8194, pushfail:1, task:0, worker:5"; }))
      << hub->StatusSimple();
}

TEST_F(AsyncHubTest, TextAndBytesWaitingForABlockedSubscriberAreBoundedInBytes) {
  SubscribeSlow("t");
  BlockSlow("t");  // "block" runs; its 5 bytes and its delivery's cost count until it has run
  std::vector<std::string> failed;
  hub->OnPushFail.Set([&](const Variant&, const std::string&, const Variant& id, const Variant&, const Variant&) {
    failed.push_back(id.String());
  });
  runtimetest::AtScopeExit stop_first{[&] {
    gate.Open();
    hub->Stop();
  }};
  constexpr int64_t kMax = SubscriberQueue::kMaxQueuedBytes;
  constexpr int64_t kCost = SubscriberQueue::kDeliveryCost;
  EXPECT_EQ(hub->DispatchSimple("t", Bytes(static_cast<size_t>(kMax - 5 - 3 * kCost), 'b')), 1);
  EXPECT_EQ(hub->DispatchSimple("t", std::string()), 1);         // an empty text still costs its delivery
  EXPECT_EQ(hub->DispatchSimple("t", std::string(1, 'x')), 0);  // one byte too many
  EXPECT_EQ(hub->DispatchSimple("t", int64_t{7}), 1);           // other values count nothing
  EXPECT_EQ(failed, std::vector<std::string>{"slow"});

  gate.Open();
  ASSERT_TRUE(Eventually([&] { return slow_calls.load() == 4; }));
  // What has run no longer counts: one message larger than the bound enters when nothing waits.
  EXPECT_EQ(hub->DispatchSimple("t", std::string(static_cast<size_t>(3 * kMax), 'y')), 1);
  EXPECT_TRUE(Eventually([&] { return slow_calls.load() == 5; }));
  EXPECT_EQ(failed.size(), 1u);
}

TEST_F(AsyncHubTest, RefusalWithoutAHookIsWrittenToStandardErrorOnceASecondPerChannel) {
  auto clock = std::make_shared<ManualClock>(Time::FromUnix(1700000000, 0, Zone::UTC()));
  hub->ConfigClock(clock);
  hub->ConfigASyncTaskDefaultMaxQueue(1);
  for (const char* calm : {"calm1", "calm2", "calm3"}) hub->SubscribeChannel(calm, "c", [](auto&&...) { return true; });
  SubscribeSlow("t");
  BlockSlow("t");
  ASSERT_EQ(hub->DispatchSimple("t", "waits"), 1);
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(hub->DispatchSimple("t", Bytes{0x0a, 0xff}), 0);
  const std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(err.substr(err.find(']') + 1),
            "压入订阅者[slow](channelid:t, data:0AFF), 处理任务队列时异常:队列[slow]超过堆积数量[1]！\n");
  // The rest of that second only counts.
  ::testing::internal::CaptureStderr();
  for (int i = 0; i < 100; ++i) EXPECT_EQ(hub->DispatchSimple("t", i), 0);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
  EXPECT_NE(hub->ChannelStatusString("t").find("fail:\t101\r\n"), std::string::npos) << hub->ChannelStatusString("t");
  clock->Advance(Second);
  EXPECT_EQ(hub->ChannelDetails(1).rfind("id:\tt\r\n", 0), 0u) << "the channel with refusals first";
  gate.Open();
  hub->Stop();
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(hub->DispatchSimple("t", "late"), 0);
  const std::string stopped = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(stopped.find("data:late), 处理任务队列时异常:[停止工作]不能压入任务\n"), std::string::npos) << stopped;
}

TEST_F(AsyncHubTest, UnsubscribedSubscriberGetsNoneOfItsQueuedDeliveries) {
  SubscribeSlow("t");
  BlockSlow("t");
  for (int i = 0; i < 10; ++i) ASSERT_EQ(hub->DispatchSimple("t", i), 1);
  std::atomic<bool> returned{false};
  std::thread owner([&] {
    hub->UnsubscribeChannel("t", "slow");  // waits for the running call
    returned = true;
  });
  ASSERT_TRUE(Eventually([&] { return hub->ChannelSubscribeCount("t") == 0; }));
  EXPECT_FALSE(returned.load());
  gate.Open();
  owner.join();
  ASSERT_TRUE(Eventually([&] { return hub->Task()->TaskCnt() == 0; }));
  EXPECT_EQ(slow_calls.load(), 1);
}

TEST_F(AsyncHubTest, DestroyedHubRunsNoQueuedDelivery) {
  SubscribeSlow("t");
  BlockSlow("t");
  for (int i = 0; i < 10; ++i) ASSERT_EQ(hub->DispatchSimple("t", i), 1);
  auto pool = hub->Task();
  std::thread releaser([h = std::move(hub)]() mutable { h.reset(); });  // stops the pool, without waiting
  hub = NewSubscribeCenterASync();                                       // for TearDown
  // Open the gate only once the release has begun, or the queued deliveries run before it.
  ASSERT_TRUE(testsupport::Eventually([&] { return pool->IsTerminated(); }));
  gate.Open();
  releaser.join();
  EXPECT_TRUE(testsupport::Eventually([&] { return pool->WorkerNum() == 0; }));  // the workers leave by themselves
  EXPECT_EQ(slow_calls.load(), 1);
}

TEST_F(AsyncHubTest, SwitchingBackRunsCallbacksInTheDispatchingThread) {
  EXPECT_EQ(hub->StatusString().rfind("task status:\r\n", 0), 0u);
  hub->ConfigASyncDispatch(false);
  EXPECT_EQ(hub->Task()->WorkerNum(), 0);
  std::thread::id ran_on;
  hub->SubscribeChannel("t", "s", [&](auto&&...) {
    ran_on = std::this_thread::get_id();
    return true;
  });
  EXPECT_EQ(hub->DispatchSimple("t", 1), 1);
  EXPECT_EQ(ran_on, std::this_thread::get_id());
}

}  // namespace
}  // namespace utils
