// Once UnsubscribeChannel returns, no callback of that subscriber id runs any more: neither the
// current one nor one that a same-id subscription replaced while it was still running. Checked
// on both kinds of hub: the running call is in a dispatching thread (synchronous) or in a worker
// of the hub's pool (asynchronous).
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

#include "runtime/subscribe_center.h"
#include "runtime/sync_helpers.h"
#include "support/eventually.h"

namespace utils {
namespace {

using runtimetest::Gate;
using testsupport::Eventually;

struct HubKind {
  const char* name;
  std::function<SubscribeCenterRef()> make;
};

class UnsubscribeLifetime : public ::testing::TestWithParam<HubKind> {};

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

  std::atomic<bool> returned{false};
  bool old_done_at_return = false;
  std::thread unsubscriber([&] {
    EXPECT_TRUE(hub->UnsubscribeChannel("c", "s"));
    old_done_at_return = old_done;
    returned = true;
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(100));  // room for a return that comes too early
  EXPECT_FALSE(returned);
  gate.Open();
  unsubscriber.join();
  dispatcher.join();
  EXPECT_TRUE(old_done_at_return);
  hub->DispatchSimple("c", Variant(2));
  EXPECT_FALSE(new_called);
}

INSTANTIATE_TEST_SUITE_P(Hubs, UnsubscribeLifetime,
                         ::testing::Values(HubKind{"Synchronous", [] { return NewSubscribeCenter(); }},
                                           HubKind{"Asynchronous", [] { return NewSubscribeCenterASync(); }}),
                         [](const ::testing::TestParamInfo<HubKind>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace utils
