#include "host/bases/proj_base_plugin.h"

#include <gtest/gtest.h>

#include "channel_fixture.h"
#include "host/bases/proj_base_produce.h"
#include "host/channels/inner_ex.h"
#include "host/channels/inner_output.h"
#include "wrapper/super_value.h"

namespace channeltest {
namespace {

using wrapper::SuperValue;

class ProjBasePluginTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { InitModules(); }
  void SetUp() override {
    logger_ = hosttest::RecordingLogger::Install();
    prefix_ = std::string("old-") + ::testing::UnitTest::GetInstance()->current_test_info()->name() + "-";
    plug_->SetPlugID("p1");
  }
  void TearDown() override { logger_->Uninstall(); }
  std::string Id(const char* name) const { return prefix_ + name; }

  std::shared_ptr<hosttest::RecordingLogger> logger_;
  std::string prefix_;
  std::shared_ptr<OldPlug> plug_ = std::make_shared<OldPlug>();
};

TEST_F(ProjBasePluginTest, InputSubscribesUnderARandomSubscriberIdOnceForOneConfiguration) {
  HubTarget hub;
  Load(Id("hub1"), hub.hub);
  Taken taken;
  const SuperValue conf = Conf(R"({"input":{"id":")" + Id("hub1") + R"(","topic":"t"}})");
  plug_->ReloadInputConf(conf, taken.Callback());
  const std::string subid = plug_->InputExSubId();
  EXPECT_TRUE(Shaped(subid, "p1_@@@@@@@@")) << subid;
  EXPECT_EQ(hub.hub->ChannelSubscribeCount("t"), 1);
  plug_->ReloadInputConf(conf, taken.Callback());
  EXPECT_EQ(plug_->InputExSubId(), subid) << "drawn once for the object's life";
  hub.hub->DispatchSimple("t", Variant("x"));
  EXPECT_EQ(taken.n.load(), 1);

  plug_->ReloadInputConf(Conf(R"({"input.topic":"ignored","input":{"topic":"u"}})"), taken.Callback());
  EXPECT_EQ(plug_->InputExTopic(), "u");
  EXPECT_EQ(hub.hub->ChannelSubscribeCount("t"), 0);
  EXPECT_EQ(hub.hub->ChannelSubscribeCount("u"), 1);

  plug_->SetReleaseFlag(plgbasev0::ProjBasePlugin::kReleased);
  hub.hub->DispatchSimple("u", Variant("x"));
  EXPECT_EQ(taken.n.load(), 1) << "a released plug-in is not called, though still subscribed";
  plug_->ReleaseInput();
  EXPECT_EQ(hub.hub->ChannelSubscribeCount("u"), 0);
  EXPECT_EQ(plug_->InputExTopic(), "");
  EXPECT_EQ(plug_->InputEx(), nullptr);
}

TEST_F(ProjBasePluginTest, ANewInputTargetDropsTheSubscriptionAtTheOldOne) {
  HubTarget hub1;
  auto hub2 = std::make_shared<SubscriberOnly>();
  Load(Id("hub1"), hub1.hub);
  Load(Id("hub2"), hub2);
  Taken taken;
  plug_->ReloadInputConf(Conf(R"({"input":{"id":")" + Id("hub1") + R"(","topic":"t"}})"), taken.Callback());
  plug_->ReloadInputConf(Conf(R"({"input":{"id":")" + Id("hub2") + R"("}})"), taken.Callback());
  EXPECT_EQ(hub1.hub->ChannelSubscribeCount("t"), 0);
  EXPECT_EQ(hub2->hub->ChannelSubscribeCount("t"), 1);
}

TEST_F(ProjBasePluginTest, ACallbackThatIsNoHubCallbackIsLoggedAndNothingSubscribed) {
  HubTarget hub;
  Load(Id("hub1"), hub.hub);
  plug_->ReloadInputConf(Conf(R"({"input":{"id":")" + Id("hub1") + R"(","topic":"t"}})"), nullptr);
  EXPECT_EQ(hub.hub->ChannelSubscribeCount("t"), 0);
  const auto lines = logger_->Find("订阅函数非SubscribeCallback");
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].type, "p1");
  EXPECT_EQ(lines[0].level, "warn");
}

TEST_F(ProjBasePluginTest, StatusKeysAreDottedAndTheTargetIsLookedUpAgainWhileMissing) {
  plug_->ReloadStatusOConf(
      Conf(R"({"status_o":{"id":")" + Id("st") + R"(","topic":"status","templ":"{\"v\":\"$plugid$\"}"}})"), {});
  EXPECT_EQ(plug_->StatusExId(), Id("st"));
  EXPECT_EQ(plug_->StatusOStatusString(), Id("st") + "(nil)");
  auto target = std::make_shared<DispatchOnly>();
  Load(Id("st"), target);
  plug_->SendStatusFunc([](SuperValue& r) { r.SetKeyValue("n", Variant(1)); });
  plug_->SendStatus("text");
  const auto got = target->Got();
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0].topic, "status");
  EXPECT_EQ(got[0].sender, Variant(std::static_pointer_cast<utils::Object>(plug_)));
  EXPECT_EQ(SuperValue::FromVariant(got[0].data).AsJSONBytes(true), R"({"v":"$plugid$","n":1})")
      << "the older template has no placeholders";
  EXPECT_EQ(got[1].data, Variant("text"));
  EXPECT_TRUE(Shaped(plug_->StatusOStatusString(), Id("st") + "(0x%)"));

  OldPlug bare;
  EXPECT_EQ(bare.StatusOStatusString(), "");
}

TEST_F(ProjBasePluginTest, OutputGoesToTheTargetsHubOnlyAndANewIdForgetsTheOldHub) {
  EXPECT_EQ(plug_->OutTopic(), "p1") << "the id until a topic is set";
  auto with_hub = std::make_shared<SubscriberOnly>();
  auto no_hub = std::make_shared<DispatchOnly>();
  Load(Id("hubbed"), with_hub);
  Load(Id("plain"), no_hub);
  plug_->ReloadOuptputConf(Conf(R"({"output":{"id":")" + Id("hubbed") + R"(","topic":"o","tag":"tg"}})"));
  plug_->OutputBuffer(utils::Bytes{1});
  plug_->OutputBufferTag(utils::Bytes{2}, Variant("x"));
  plug_->OutputBufferEx(utils::Bytes{3}, Variant("s"), Variant("y"));
  auto got = with_hub->Got();
  ASSERT_EQ(got.size(), 3u);
  EXPECT_EQ(got[0].topic, "o");
  EXPECT_EQ(got[0].tag, Variant("tg"));
  EXPECT_EQ(got[0].sender, Variant(std::static_pointer_cast<utils::Object>(plug_)));
  EXPECT_EQ(got[1].tag, Variant("x"));
  EXPECT_EQ(got[2].sender, Variant("s"));

  plug_->ReloadOuptputConf(Conf(R"({"output":{"id":")" + Id("plain") + R"("}})"));
  EXPECT_EQ(plug_->OutEx(), no_hub);
  EXPECT_EQ(plug_->OutSC(), nullptr);
  plug_->OutputBuffer(utils::Bytes{4});
  EXPECT_EQ(with_hub->Got().size(), 3u) << "no longer to the previous target's hub";
  EXPECT_TRUE(no_hub->Got().empty()) << "a target without a hub receives nothing";

  plug_->SetOutex(with_hub);
  plug_->SetOutex(no_hub);
  EXPECT_EQ(plug_->OutSC(), with_hub->hub) << "SetOutex alone keeps the hub for a target without one";
  plug_->SetReleaseFlag(plgbasev0::ProjBasePlugin::kReleased);
  plug_->OutputBuffer(utils::Bytes{5});
  EXPECT_EQ(with_hub->Got().size(), 3u);
  EXPECT_EQ(plug_->OutSC(), nullptr);
}

TEST_F(ProjBasePluginTest, IdsAndNumbers) {
  auto produce = std::make_shared<OldPlug>();
  produce->SetPlugID("x");
  EXPECT_EQ(produce->CheckDNA(), produce->CheckDNA());
  EXPECT_EQ(produce->String(), "x");
  class Base : public plgbasev0::ProjBasePlugin {};
  auto base = std::make_shared<Base>();
  const uint32_t before = utils::NextObjectDNA();
  base->SetPlugID("b");
  EXPECT_EQ(base->CheckDNA(), before + 1) << "the base draws its number with the id";
  base->CheckMakeInputExSubId(Variant(1));
  EXPECT_TRUE(Shaped(base->InputExSubId(), "b(int32)-@@@@@@@@")) << base->InputExSubId();
}

TEST_F(ProjBasePluginTest, FunctionVariablesAreBoundToTheHost) {
  const plgbasev0::HostFuncs& f = plgbasev0::Funcs();
  auto target = std::make_shared<DispatchOnly>();
  Load(Id("t"), target);
  EXPECT_EQ(f.FindPluginByIDFunc(Id("t")), target);
  EXPECT_EQ(f.FindPluginByIDFunc(Id("none")), nullptr);
  HubTarget hub;
  EXPECT_EQ(f.GetSubscribeFromValFunc(Variant(hub.hub)), hub.hub);
  EXPECT_NE(f.NewInnerExFunc(), nullptr);
  EXPECT_NE(f.NewInnerOutputFunc(), nullptr);
  EXPECT_EQ(f.PlugIsReleasedFunc(Variant()), 1);
  EXPECT_EQ(f.PlugIsReleasedFunc(Variant(target)), -1);
  EXPECT_EQ(f.GetBuildTimeFunc().size(), 14u);
  EXPECT_EQ(f.ReplacePlaceholderForFileNameFunc("a"), "a");
  EXPECT_EQ(f.ReplacePlaceholderFunc("a"), "a");
  EXPECT_FALSE(f.PlgCheckReloadFromJSONFunc(Conf(R"({"id":")" + Id("j") + R"(","type":"NONE"})")).err);
  EXPECT_FALSE(f.NewPlgHttpRecFunc) << "bound by the HTTP layer";
}

}  // namespace
}  // namespace channeltest
