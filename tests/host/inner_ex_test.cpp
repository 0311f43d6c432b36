#include "host/channels/inner_ex.h"

#include <gtest/gtest.h>

#include <mutex>
#include <thread>
#include <vector>

#include "channel_fixture.h"
#include "foundation/registry/factory_vars.h"
#include "support/eventually.h"
#include "wrapper/super_value.h"

namespace channeltest {
namespace {

using wrapper::SuperValue;

// An owner with a plug-in id, for "$plugid$".
class Named : public utils::Object, public plgbase::IPlugin_GetPlugID, public utils::IStringer {
 public:
  explicit Named(std::string id) : id_(std::move(id)) {}
  std::string GetPlugID() const override { return id_; }
  std::string String() const override { return id_; }

 private:
  std::string id_;
};

class InnerExTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { InitModules(); }
  void SetUp() override {
    logger_ = hosttest::RecordingLogger::Install();
    prefix_ = std::string("ex-") + ::testing::UnitTest::GetInstance()->current_test_info()->name() + "-";
  }
  void TearDown() override { logger_->Uninstall(); }
  std::string Id(const char* name) const { return prefix_ + name; }
  std::string IdConf(const char* name, const std::string& more = "") const {
    return R"({"id":")" + Id(name) + "\"" + more + "}";
  }

  std::shared_ptr<hosttest::RecordingLogger> logger_;
  std::string prefix_;
};

TEST_F(InnerExTest, SectionIsABareIdOrAnObjectWhoseAbsentKeysKeepTheirValues) {
  auto ch = plgbase::NewInnerEx();
  ch->ReloadConf(Conf(R"("tcp1")"));
  EXPECT_EQ(ch->PlugID(), "tcp1");
  EXPECT_TRUE(ch->ConfIsChanged());
  EXPECT_EQ(ch->TaskTopic(), "");

  ch->ReloadConf(Conf(R"({"id":"hub1","topic":"gga","topic-prefix":"site/","templ":"{}"})"));
  EXPECT_TRUE(ch->ConfIsChanged());
  ch->ReloadConf(Conf(R"({"topic":"rtcm"})"));
  EXPECT_FALSE(ch->ConfIsChanged()) << "a new topic is no change of id or template";
  EXPECT_EQ(ch->PlugID(), "hub1");
  EXPECT_EQ(ch->TaskTopic(), "rtcm");
  EXPECT_EQ(ch->TopicPrefix(), "site/");
  EXPECT_EQ(ch->Templ(), "{}");

  ch->ReloadConf(Conf(R"({"id":"","topic":"","topic-prefix":"","templ":""})"));
  EXPECT_EQ(ch->PlugID(), "hub1") << "an empty id is not applied";
  EXPECT_EQ(ch->TaskTopic(), "");
  EXPECT_EQ(ch->TopicPrefix(), "");
  EXPECT_EQ(ch->Templ(), "");
  EXPECT_TRUE(ch->ConfIsChanged()) << "the template was cleared";
  EXPECT_FALSE(ch->ReloadConf({}));
}

TEST_F(InnerExTest, PrefixGoesOnSubscriptionsAndDispatchesButNotOnTheChannelsOwnOutput) {
  HubTarget hub;
  Load(Id("hub1"), hub.hub);
  auto ch = plgbase::NewInnerEx();
  const SuperValue section = Conf(IdConf("hub1", R"(,"topic":"gga","topic-prefix":"site/")"));
  Taken taken;
  ASSERT_FALSE(ch->ReloadConfAndSubscribe(section, taken.Callback()));
  EXPECT_EQ(ch->SubscribeTopic(), "site/gga");
  EXPECT_EQ(hub.hub->ChannelSubscribeCount("site/gga"), 1);

  ch->OutputBufferEx(utils::Bytes{1}, Variant("me"), Variant("tg"));
  ch->DispatchData("", {}, Variant("d"), {});
  ch->SendTopicBuffer("x", utils::Bytes{2});
  ch->SendTopic("plain", {});
  const auto got = hub.Got();
  ASSERT_EQ(got.size(), 4u);
  EXPECT_EQ(got[0].topic, "gga");
  EXPECT_EQ(got[0].sender, Variant("me"));
  EXPECT_EQ(got[0].tag, Variant("tg"));
  EXPECT_EQ(got[1].topic, "site/gga");
  EXPECT_EQ(got[2].topic, "site/x");
  EXPECT_TRUE(got[2].sender.IsNone()) << "a hub gets the bare buffer";
  EXPECT_EQ(got[3].topic, "plain");
  EXPECT_EQ(taken.n.load(), 1) << "the dispatch on site/gga reached the subscription";
}

TEST_F(InnerExTest, SendersAndTagsThatATargetsOwnDispatchSees) {
  auto target = std::make_shared<DispatchOnly>();
  Load(Id("t"), target);
  auto ch = plgbase::NewInnerEx();
  ch->ReloadConf(Conf(IdConf("t", R"(,"topic":"own")")));
  const Variant self(std::static_pointer_cast<utils::Object>(ch));
  ch->OutputBufferTag(utils::Bytes{1}, Variant("tag1"));
  ch->SendTopicBuffer("", utils::Bytes{2});
  ch->SendTopic("rep", [](SuperValue& r) { r.SetKeyValue("k", Variant(1)); });
  const auto got = target->Got();
  ASSERT_EQ(got.size(), 3u);
  EXPECT_EQ(got[0].sender, self);
  EXPECT_EQ(got[0].tag, Variant("tag1"));
  EXPECT_EQ(got[1].sender, self);
  EXPECT_TRUE(got[1].tag.IsNone());
  EXPECT_EQ(got[1].data, Variant(utils::Bytes{2}));
  EXPECT_EQ(SuperValue::FromVariant(got[2].data).AsJSONBytes(true), R"({"k":1})");
}

// A target that takes data itself and keeps the shared buffers it is given.
class SharedBytesTaker : public DispatchOnly, public plgbase::IDispatchSharedBytes {
 public:
  utils::Error DispatchSharedBytes(const std::string& topic, const Variant& sender, const utils::SharedBytes& data,
                                   const Variant& tag) override {
    Note(Way::Dispatch, topic, sender, Variant(utils::Bytes(data.begin(), data.end())), tag);
    std::lock_guard lock(keptMu);
    kept.push_back(data);
    return {};
  }
  std::mutex keptMu;
  std::vector<utils::SharedBytes> kept;
};

// A shared buffer goes as it is to a target that keeps shared buffers; every other target gets
// the same delivery as OutputBufferEx makes, with the bytes as a byte buffer.
TEST_F(InnerExTest, ASharedBufferReachesATakerOfSharedBuffersAsItIsAndEveryOtherTargetAsBytes) {
  const utils::SharedBytes bytes = utils::SharedBytes::CopyOf(utils::Bytes{1, 2, 3});
  auto taker = std::make_shared<SharedBytesTaker>();
  auto plain = std::make_shared<DispatchOnly>();
  HubTarget hub;
  auto kvs = std::make_shared<KVsOnly>();
  Load(Id("taker"), taker);
  Load(Id("plain"), plain);
  Load(Id("hub"), hub.hub);
  Load(Id("kvs"), kvs);
  Load(Id("none"), std::make_shared<NoWay>());
  const auto send = [&](const char* id) {
    auto ch = plgbase::NewInnerEx();
    ch->ReloadConf(Conf(IdConf(id, R"(,"topic":"own","topic-prefix":"p/")")));
    ch->OutputSharedBytesEx(bytes, Variant("me"), Variant("tg"));
  };
  for (const char* id : {"taker", "plain", "hub", "kvs", "none"}) send(id);

  {
    std::lock_guard lock(taker->keptMu);
    ASSERT_EQ(taker->kept.size(), 1u);
    EXPECT_EQ(taker->kept[0].data(), bytes.data()) << "no copy for a taker of shared buffers";
  }
  for (const auto& got : {taker->Got(), plain->Got(), hub.Got()}) {
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].topic, "own");
    EXPECT_EQ(got[0].sender, Variant("me"));
    EXPECT_EQ(got[0].tag, Variant("tg"));
    EXPECT_EQ(got[0].data, Variant(utils::Bytes{1, 2, 3}));
  }
  const auto viaKVs = kvs->Got();
  ASSERT_EQ(viaKVs.size(), 1u);
  EXPECT_EQ(viaKVs[0].data, Variant(utils::Bytes{1, 2, 3}));
  const auto warnings = logger_->Find("不支持");
  ASSERT_EQ(warnings.size(), 1u);
  EXPECT_EQ(warnings[0].text, "插件[" + Id("none") + "]不支持IDispatchData/ISendKVs/IGetSubscriber/SubscribeCenter");
}

TEST_F(InnerExTest, TargetErrorsAreLoggedByDispatchDataAndSendTopicOnly) {
  auto target = std::make_shared<DispatchAndKVs>();
  target->answer = utils::Error::New("boom");
  Load(Id("t"), target);
  auto ch = plgbase::NewInnerEx();
  ch->ConfigTypeStr("ty").ReloadConf(Conf(IdConf("t")));
  ch->OutputBufferEx(utils::Bytes{1}, {}, {});
  ch->SendTopicBuffer("", utils::Bytes{1});
  EXPECT_TRUE(logger_->Lines().empty());
  ch->DispatchData("a", {}, Variant("d"), {});
  ch->SendTopic("b", {});
  const auto lines = logger_->Find("分发数据出现异常");
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0].text, "[ty]分发数据出现异常:boom");
  EXPECT_EQ(lines[0].type, "ty");
}

TEST_F(InnerExTest, BindsOnFirstUseAndAgainOnceTheRegistryLetsTheTargetGo) {
  auto ch = plgbase::NewInnerEx();
  ch->ReloadConf(Conf(IdConf("late")));
  ch->OutputTaskBuffer(utils::Bytes{1});  // nobody there yet: dropped
  EXPECT_EQ(ch->StatusString(), Id("late") + "(nil)");

  auto first = std::make_shared<DispatchOnly>();
  Load(Id("late"), first);
  ch->OutputTaskBuffer(utils::Bytes{2});
  ASSERT_EQ(first->Got().size(), 1u) << "bound lazily, without configuring again";
  EXPECT_EQ(first->Got()[0].data, Variant(utils::Bytes{2}));

  std::weak_ptr<DispatchOnly> first_weak = first;
  first.reset();
  auto second = std::make_shared<DispatchOnly>();
  Load(Id("late"), second);  // a load of another type replaces the object
  EXPECT_TRUE(first_weak.expired()) << "the channel does not keep the old target alive";
  ch->OutputTaskBuffer(utils::Bytes{3});
  ASSERT_EQ(second->Got().size(), 1u);

  Unload(Id("late"));
  ch->OutputTaskBuffer(utils::Bytes{4});
  EXPECT_EQ(second->Got().size(), 1u) << "an emptied holder gets nothing, also not its old object";
  auto third = std::make_shared<KVsOnly>();
  Load(Id("late"), third);
  ch->OutputTaskBuffer(utils::Bytes{5});
  EXPECT_EQ(third->Got().size(), 1u);
  EXPECT_EQ(second->Got().size(), 1u);
}

TEST_F(InnerExTest, SendsFromSeveralThreadsWhileTheTargetIsReplacedAndTheChannelReconfigured) {
  auto ch = plgbase::NewInnerEx();
  ch->ReloadConf(Conf(IdConf("busy", R"(,"topic":"t")")));
  std::atomic<bool> done{false};
  std::vector<std::thread> senders;
  for (int i = 0; i < 4; ++i) {
    senders.emplace_back([&] {
      while (!done.load()) {
        ch->OutputTaskBuffer(utils::Bytes{1});
        ch->DispatchData("", {}, Variant("d"), {});
      }
    });
  }
  std::shared_ptr<DispatchOnly> last;
  for (int i = 0; i < 20; ++i) {
    last = std::make_shared<DispatchOnly>();
    Load(Id("busy"), last);
    ch->ReloadConf(Conf(R"({"topic":"t)" + std::to_string(i) + R"("})"));
  }
  EXPECT_TRUE(testsupport::Eventually([&] { return !last->Got().empty(); }));
  done = true;
  for (auto& t : senders) t.join();
}

TEST_F(InnerExTest, SubscriptionMovesWithTheTargetAndOneTopicIsSubscribedOnce) {
  HubTarget hub1, hub2;
  Load(Id("hub1"), hub1.hub);
  Load(Id("hub2"), hub2.hub);
  auto ch = plgbase::NewInnerEx();
  Taken taken;
  const SuperValue at1 = Conf(IdConf("hub1", R"(,"topic":"t")"));
  ch->ReloadConfAndSubscribe(at1, taken.Callback());
  ch->ReloadConfAndSubscribe(at1, taken.Callback());
  EXPECT_EQ(hub1.hub->ChannelSubscribeCount("t"), 1);
  hub1.hub->DispatchSimple("t", Variant("x"));
  EXPECT_EQ(taken.n.load(), 1);

  ch->ReloadConf(Conf(IdConf("hub2", R"(,"topic":"t")")));
  EXPECT_EQ(hub1.hub->ChannelSubscribeCount("t"), 0) << "a new id drops the subscription at the old target";
  EXPECT_EQ(ch->SubscribeTopic(), "");
  ch->SubscribeFromConf(Conf(R"({"topic":"t"})"), taken.Callback());
  EXPECT_EQ(hub2.hub->ChannelSubscribeCount("t"), 1);

  // The registry gives hub2's id a new object: the same subscription moves there.
  HubTarget hub3;
  Load(Id("hub2"), hub3.hub);
  ch->SubscribeFromConf(Conf(R"({"topic":"t"})"), taken.Callback());
  EXPECT_EQ(hub3.hub->ChannelSubscribeCount("t"), 1);
  EXPECT_EQ(hub2.hub->ChannelSubscribeCount("t"), 0);
  hub2.hub->DispatchSimple("t", Variant("old"));
  hub3.hub->DispatchSimple("t", Variant("new"));
  EXPECT_EQ(taken.n.load(), 2);

  ch->Release();
  EXPECT_EQ(hub3.hub->ChannelSubscribeCount("t"), 0);
  hub3.hub->DispatchSimple("t", Variant("after"));
  EXPECT_EQ(taken.n.load(), 2);
}

TEST_F(InnerExTest, AMovedSubscriptionNeverReachesTheCallbackFromWhereItWas) {
  // A target that takes subscriptions itself but cannot drop them.
  class KeepsSubscriptions : public FakeTarget, public utils::ISubscribe {
   public:
    void SubscribeChannel(const std::string& topic, const Variant&, utils::SubscribeCallback cb) override {
      std::lock_guard lock(mu);
      cbs.emplace_back(topic, std::move(cb));
    }
    std::mutex mu;
    std::vector<std::pair<std::string, utils::SubscribeCallback>> cbs;
  };
  auto target = std::make_shared<KeepsSubscriptions>();
  Load(Id("keeper"), target);
  auto ch = plgbase::NewInnerEx();
  ch->ReloadConf(Conf(IdConf("keeper")));
  Taken taken;
  ch->Subscribe("a", taken.Callback());
  ch->Subscribe("b", taken.Callback());
  ASSERT_EQ(target->cbs.size(), 2u);
  bool stop = false;
  EXPECT_FALSE(target->cbs[0].second({}, "a", {}, {}, {}, &stop));
  EXPECT_TRUE(target->cbs[1].second({}, "b", {}, {}, {}, &stop));
  ch->Release();
  EXPECT_FALSE(target->cbs[1].second({}, "b", {}, {}, {}, &stop));
  EXPECT_EQ(taken.n.load(), 1);
}

TEST_F(InnerExTest, SubscribeErrors) {
  Load(Id("plain"), std::make_shared<DispatchOnly>());
  HubTarget hub;
  Load(Id("hub"), hub.hub);
  Taken taken;
  auto cb = taken.Callback();

  auto nobody = plgbase::NewInnerEx();
  nobody->ReloadConf(Conf(IdConf("nobody")));
  EXPECT_EQ(nobody->Subscribe("t", cb).Text(), "[" + Id("nobody") + "]找不到对应的插件进行订阅");
  EXPECT_FALSE(nobody->Subscribe("", cb)) << "an empty topic is the empty current subscription";

  auto ch = plgbase::NewInnerEx();
  ch->ReloadConf(Conf(IdConf("hub")));
  ASSERT_FALSE(ch->Subscribe("t", cb));
  EXPECT_EQ(ch->Subscribe("", cb).Text(), "没有设定订阅主题");
  EXPECT_EQ(hub.hub->ChannelSubscribeCount("t"), 0) << "the old subscription is dropped all the same";

  struct ExCase {
    std::string target;
    std::string topic;
    std::string error;
  };
  const ExCase cases[] = {
      {Id("hub"), "", "请指定订阅主题!"},
      {Id("nobody"), "t", "[" + Id("nobody") + "]找不到对应的插件进行订阅"},
  };
  for (const ExCase& c : cases) {
    auto ex = plgbase::NewInnerEx();
    ex->ReloadConf(Conf(R"({"id":")" + c.target + "\"}"));
    EXPECT_EQ(ex->SubscribeEx(c.topic, Variant("sub"), cb).err.Text(), c.error) << c.target << " " << c.topic;
  }
  auto plain = plgbase::NewInnerEx();
  plain->ReloadConf(Conf(IdConf("plain")));
  auto [full, err] = plain->SubscribeEx("t", Variant("sub"), cb);
  EXPECT_TRUE(err.Text().starts_with("[" + Id("plain") + "]插件[0x")) << err.Text();
  EXPECT_TRUE(err.Text().ends_with("]不能进行阅")) << err.Text();
}

TEST_F(InnerExTest, SubscribeExUsesItsOwnIdAndLeavesTheTrackedSubscriptionAlone) {
  HubTarget hub;
  Load(Id("hub"), hub.hub);
  auto ch = plgbase::NewInnerEx();
  ch->ReloadConf(Conf(IdConf("hub", R"(,"topic-prefix":"p/")")));
  Taken taken;
  auto [full, err] = ch->SubscribeEx("t", Variant("sub1"), taken.Callback());
  ASSERT_FALSE(err);
  EXPECT_EQ(full, "p/t");
  EXPECT_EQ(ch->SubscribeTopic(), "");
  EXPECT_EQ(hub.hub->ChannelSubscribeCount("p/t"), 1);
  ch->UnSubscribeEx("t", Variant("sub1"));
  EXPECT_EQ(hub.hub->ChannelSubscribeCount("p/t"), 1) << "UnSubscribeEx puts no prefix before the topic";
  ch->UnSubscribeEx("p/t", Variant("sub1"));
  EXPECT_EQ(hub.hub->ChannelSubscribeCount("p/t"), 0);
  ch->SubscribeEx("t", Variant("sub2"), taken.Callback());
  ch->Release();
  hub.hub->DispatchSimple("p/t", Variant("x"));
  EXPECT_EQ(taken.n.load(), 0) << "a released channel's callbacks are never called";
}

TEST_F(InnerExTest, TemplatesFillPlugIdAndTimeEscapedForJson) {
  auto ch = plgbase::NewInnerEx();
  auto owner = std::make_shared<Named>("p1");
  ch->ConfigOwnerPlug(owner);
  ch->ReloadConf(Conf(R"({"templ":"{\"plugid\":\"$plugid$\",\"t\":\"$now$\",\"x\":\"$nokey$\"}"})"));
  SuperValue report = ch->createReportJSON();
  EXPECT_EQ(report.AsString("plugid"), "p1");
  EXPECT_TRUE(Shaped(report.AsString("t"), "####-##-## ##:##:##"));
  EXPECT_EQ(report.AsString("x"), "$nokey$");

  owner = std::make_shared<Named>(R"(a"b\c)");
  ch->ConfigOwnerPlug(owner);
  report = ch->createReportJSON();
  EXPECT_EQ(report.AsString("plugid"), R"(a"b\c)") << "a quote in the id stays inside its member";
  EXPECT_EQ(report.Count(), 3);

  auto nameless = std::make_shared<FakeTarget>();
  ch->ConfigOwnerPlug(nameless);
  EXPECT_EQ(ch->createReportJSON().AsString("plugid"), "") << "an owner without an id";
  nameless.reset();
  EXPECT_EQ(ch->createReportJSON().AsString("plugid"), "") << "an owner that is gone";

  ch->ReloadConf(Conf(R"({"templ":"not json $plugid$"})"));
  EXPECT_EQ(ch->createReportJSON().AsJSONBytes(true), "{}");
  ch->ReloadConf(Conf(R"({"templ":""})"));
  EXPECT_EQ(ch->createReportJSON().AsJSONBytes(true), "{}");
}

TEST_F(InnerExTest, FactoryVariablesOfATemplateAreFilledAtOnceAndEscaped) {
  utils::FactoryVars().Store(Variant("chtest.site"), Variant(R"(x"y)"));
  auto ch = plgbase::NewInnerEx();
  ch->ReloadConf(Conf(R"({"templ":"{\"site\":\"$$chtest.site$$\",\"n\":\"$$chtest.none$$\"}"})"));
  EXPECT_EQ(ch->Templ(), R"({"site":"x\"y","n":"$$chtest.none$$"})");
  EXPECT_EQ(ch->createReportJSON().AsString("site"), R"(x"y)");
}

TEST_F(InnerExTest, TextForms) {
  auto target = std::make_shared<DispatchOnly>();
  Load(Id("t"), target);
  auto ch = plgbase::NewInnerEx();
  ch->ReloadConf(Conf(IdConf("nobody")));
  EXPECT_EQ(ch->StatusString(), Id("nobody") + "(nil)");
  ch->ReloadConf(Conf(IdConf("t", R"(,"topic":"gga")")));  // a new id is looked up at once
  const std::string status = ch->StatusString();
  EXPECT_TRUE(Shaped(status, Id("t") + "-*channeltest::WithDispatch<channeltest::FakeTarget>(0x%)-gga"))
      << status;
  EXPECT_TRUE(Shaped(ch->String(), "0x%-InnerEx")) << ch->String();
  auto owner = std::make_shared<Named>("p1");
  ch->ConfigOwnerPlug(owner);
  EXPECT_EQ(ch->String(), "p1(*channeltest::(anonymous namespace)::Named)-InnerEx");
}

}  // namespace
}  // namespace channeltest
