// Which way each send operation of the channels and of the older base takes, for targets that
// offer each combination of ways, several and none.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "channel_fixture.h"
#include "host/bases/proj_base_produce.h"
#include "host/channels/inner_ex.h"
#include "host/channels/inner_output.h"
#include "wrapper/super_value.h"

namespace channeltest {
namespace {

using wrapper::SuperValue;

struct Target {
  utils::ObjectRef obj;
  std::function<std::vector<Delivery>()> got;
};

// A target offering the ways named by caps: D dispatch, S own hub, H is a hub, K key/values.
Target MakeTarget(const std::string& caps) {
  auto fake = [](auto obj) { return Target{obj, [obj] { return obj->Got(); }}; };
  if (caps == "") return fake(std::make_shared<NoWay>());
  if (caps == "D") return fake(std::make_shared<DispatchOnly>());
  if (caps == "S") return fake(std::make_shared<SubscriberOnly>());
  if (caps == "K") return fake(std::make_shared<KVsOnly>());
  if (caps == "DK") return fake(std::make_shared<DispatchAndKVs>());
  if (caps == "SK") return fake(std::make_shared<SubscriberAndKVs>());
  if (caps == "DSK") return fake(std::make_shared<AllWays>());
  auto hub = std::make_shared<HubTarget>();
  return {hub->hub, [hub] { return hub->Got(); }};
}

Way WayOf(char c) {
  switch (c) {
    case 'D': return Way::Dispatch;
    case 'S': return Way::Subscriber;
    case 'H': return Way::Hub;
    case 'K': return Way::KVs;
  }
  return Way::None;
}

struct Operation {
  const char* name;
  const char* order;  // the ways it asks for, first choice first
  bool warns;         // logs a target that offers none of them
  std::function<void(const std::string& id)> send;
};

const char kChannelConf[] = R"({"id":"%ID%","topic":"t"})";
std::string ConfText(const std::string& id) {
  std::string text = kChannelConf;
  return text.replace(text.find("%ID%"), 4, id);
}

template <class Fn>
std::function<void(const std::string&)> ViaInnerEx(Fn fn) {
  return [fn](const std::string& id) {
    auto ch = plgbase::NewInnerEx();
    ch->ReloadConf(Conf(ConfText(id)));
    fn(*ch);
  };
}
template <class Fn>
std::function<void(const std::string&)> ViaInnerOutput(Fn fn) {
  return [fn](const std::string& id) {
    auto ch = plgbase::NewInnerOutput();
    ch->ReloadConf(Conf(ConfText(id)), {});
    fn(*ch);
  };
}
template <class Fn>
std::function<void(const std::string&)> ViaOldBase(Fn fn) {
  return [fn](const std::string& id) {
    auto plug = std::make_shared<OldPlug>();
    plug->ReloadStatusOConf(Conf(R"({"status_o":)" + ConfText(id) + "}"), {});
    fn(*plug);
  };
}

const utils::Variant kBuf(utils::Bytes{1, 2, 3});

const Operation kOperations[] = {
    {"InnerEx.OutputBufferEx", "DSHK", true, ViaInnerEx([](plgbase::InnerEx& c) { c.OutputBufferEx(kBuf, {}, {}); })},
    {"InnerEx.OutputBufferTag", "DSHK", false, ViaInnerEx([](plgbase::InnerEx& c) { c.OutputBufferTag(kBuf, "g"); })},
    {"InnerEx.DispatchData", "DKSH", true, ViaInnerEx([](plgbase::InnerEx& c) { c.DispatchData("", {}, kBuf, {}); })},
    {"InnerEx.SendTopicBuffer", "DKSH", true, ViaInnerEx([](plgbase::InnerEx& c) { c.SendTopicBuffer("", kBuf); })},
    {"InnerEx.SendTopic", "DKSH", true, ViaInnerEx([](plgbase::InnerEx& c) { c.SendTopic("t", {}); })},
    {"InnerOutput.SendJsonFunc", "DSHK", false,
     ViaInnerOutput([](plgbase::InnerOutput& c) { c.SendJsonFunc("t", [](SuperValue&) { return true; }); })},
    {"InnerOutput.SendStatusFunc", "DSHK", false, ViaInnerOutput([](plgbase::InnerOutput& c) { c.SendStatusFunc({}); })},
    {"InnerOutput.SendStatus", "DSHK", false, ViaInnerOutput([](plgbase::InnerOutput& c) { c.SendStatus("s"); })},
    {"InnerOutput.OutputData", "DSHK", false,
     ViaInnerOutput([](plgbase::InnerOutput& c) { c.OutputData("", kBuf, {}, {}); })},
    {"InnerOutput.OutputBuffer", "DSHK", false, ViaInnerOutput([](plgbase::InnerOutput& c) { c.OutputBuffer(kBuf); })},
    {"InnerOutput.OutputBufferEx", "SHK", false,
     ViaInnerOutput([](plgbase::InnerOutput& c) { c.OutputBufferEx(kBuf, {}, {}); })},
    {"InnerOutput.OutputBufferTag", "SHK", false,
     ViaInnerOutput([](plgbase::InnerOutput& c) { c.OutputBufferTag(kBuf, "g"); })},
    {"ProjBasePlugin.SendStatus", "DSHK", false, ViaOldBase([](OldPlug& p) { p.SendStatus("s"); })},
    {"ProjBasePlugin.SendStatusFunc", "DSHK", false, ViaOldBase([](OldPlug& p) { p.SendStatusFunc({}); })},
};

const char* const kTargets[] = {"", "D", "S", "H", "K", "DK", "SK", "DSK"};

class ChannelProbe : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { InitModules(); }
  void SetUp() override { logger_ = hosttest::RecordingLogger::Install(); }
  void TearDown() override { logger_->Uninstall(); }
  std::shared_ptr<hosttest::RecordingLogger> logger_;
};

TEST_F(ChannelProbe, EachSendTakesTheFirstWayTheTargetOffersInItsOwnOrder) {
  int n = 0;
  for (const Operation& op : kOperations) {
    for (const char* caps : kTargets) {
      const std::string id = "probe-" + std::to_string(++n);
      Target target = MakeTarget(caps);
      Load(id, target.obj);
      const size_t warnings_before = logger_->Find("不支持").size();
      op.send(id);

      Way expected = Way::None;
      for (const char* w = op.order; *w != 0 && expected == Way::None; ++w) {
        if (std::string(caps).find(*w) != std::string::npos) expected = WayOf(*w);
      }
      const std::vector<Delivery> got = target.got();
      SCOPED_TRACE(std::string(op.name) + " to a target offering \"" + caps + "\"");
      if (expected == Way::None) {
        EXPECT_TRUE(got.empty());
        const auto warnings = logger_->Find("不支持");
        ASSERT_EQ(warnings.size() - warnings_before, op.warns ? 1u : 0u);
        if (op.warns) {
          EXPECT_EQ(warnings.back().text, "插件[" + id + "]不支持IDispatchData/ISendKVs/IGetSubscriber/SubscribeCenter");
          EXPECT_EQ(warnings.back().level, "warn");
        }
      } else {
        ASSERT_EQ(got.size(), 1u);
        EXPECT_EQ(got[0].way, expected);
      }
      Unload(id);
    }
  }
}

TEST_F(ChannelProbe, NoTargetAndReleasedChannelsSendNothingSilently) {
  for (const Operation& op : kOperations) {
    SCOPED_TRACE(op.name);
    op.send("probe-nobody");
  }
  EXPECT_TRUE(logger_->Lines().empty());

  auto target = std::make_shared<AllWays>();
  Load("probe-released", target);
  auto ex = plgbase::NewInnerEx();
  ex->ReloadConf(Conf(ConfText("probe-released")));
  auto out = plgbase::NewInnerOutput();
  out->ReloadConf(Conf(ConfText("probe-released")), {});
  ex->Release();
  out->Release();
  ex->OutputBufferEx(kBuf, {}, {});
  ex->DispatchData("", {}, kBuf, {});
  ex->SendTopic("t", {});
  out->OutputData("", kBuf, {}, {});
  out->SendStatusFunc({});
  EXPECT_TRUE(target->Got().empty());
  EXPECT_TRUE(ex->IsRelease());
  EXPECT_EQ(ex->Subscribe("t", [](auto&&...) { return true; }).Text(), "当前插件已经被释放");
}

}  // namespace
}  // namespace channeltest
