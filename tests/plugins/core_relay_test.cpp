// The relay of both generations, between two shared subscriber hubs.
#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "plugin_fixture.h"
#include "runtime/hub/subscribe_center.h"

namespace plugtest {
namespace {

using testsupport::Eventually;

class CoreRelay : public ::testing::TestWithParam<const char*> {
 protected:
  void SetUp() override {
    InitModules();
    Load(hubA, "core.subscriber");
    Load(hubB, "core.subscriber");
    a = Find<utils::IGetSubscriber>(hubA)->GetSubscriber();
    b = Find<utils::IGetSubscriber>(hubB)->GetSubscriber();
    b->SubscribeAllChannel(Variant("recorder"),
                           [this](const Variant&, const std::string& topic, const Variant&,
                                  const Variant& data, const Variant&, bool*) {
                             std::lock_guard lock(mu);
                             arrived.push_back({topic, {}, data, {}});
                             return true;
                           });
  }
  void TearDown() override {
    b->UnSubscribeAllChannel(Variant("recorder"));
    Unload({relayId, hubA, hubB});
  }

  void LoadRelay(const std::string& output) {
    Load(relayId, GetParam(), R"({"input":{"id":")" + hubA + R"(","topic":"t"},"output":)" + output + "}");
  }
  std::vector<Message> Arrived() {
    std::lock_guard lock(mu);
    return arrived;
  }

  const std::string hubA = Name("a"), hubB = Name("b"), relayId = Name("relay");
  utils::SubscribeCenterRef a, b;
  std::mutex mu;
  std::vector<Message> arrived;
};

TEST_P(CoreRelay, HandsMessagesOnUnchangedUnderTheirTopicOrTheOutputTopic) {
  LoadRelay(R"({"id":")" + hubB + R"("})");
  a->DispatchData("t", {}, Variant(BytesOf("bytes stay bytes")), {});
  ASSERT_TRUE(Eventually([&] { return Arrived().size() == 1; }));
  EXPECT_EQ(Arrived()[0].topic, "t");
  ASSERT_NE(Arrived()[0].data.Get<utils::Bytes>(), nullptr);
  EXPECT_EQ(Text(*Arrived()[0].data.Get<utils::Bytes>()), "bytes stay bytes");

  LoadRelay(R"({"id":")" + hubB + R"(","topic":"u"})");
  EXPECT_EQ(a->ChannelSubscribeCount("t"), 1);  // the same topic again: one subscription
  a->DispatchData("t", {}, Variant(std::string("text")), {});
  ASSERT_TRUE(Eventually([&] { return Arrived().size() == 2; }));
  EXPECT_EQ(Arrived()[1].topic, "u");
  EXPECT_EQ(Arrived()[1].data, Variant(std::string("text")));
}

TEST_P(CoreRelay, SubscribesOnlyToANonEmptyInputTopic) {
  Load(relayId, GetParam(), R"({"input":")" + hubA + R"(","output":")" + hubB + R"("})");
  EXPECT_EQ(a->ChannelCount(), 0);
  EXPECT_EQ(a->ChannelSubscribeCount(""), 0);
}

TEST_P(CoreRelay, ReleaseStopsTheRelaying) {
  LoadRelay(R"({"id":")" + hubB + R"("})");
  EXPECT_TRUE(plgbase::innerPlgCheckReloadConf(relayId, "NONE", SuperValue()).err.Ok());
  EXPECT_EQ(a->ChannelSubscribeCount("t"), 0);
  EXPECT_EQ(a->DispatchData("t", {}, Variant(std::string("after release")), {}), 0);
}

INSTANTIATE_TEST_SUITE_P(BothGenerations, CoreRelay, ::testing::Values("core.iochannel", "core.iochannel.v0"),
                         [](const auto& info) {
                           return std::string(info.param).find(".v0") != std::string::npos ? "older"
                                                                                           : "current";
                         });

}  // namespace
}  // namespace plugtest
