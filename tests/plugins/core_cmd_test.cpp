// The command receiver of both generations, fed through a shared subscriber hub.
#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "foundation/files/files.h"
#include "host/facts/app_identity.h"
#include "host/host_fixture.h"
#include "plugin_fixture.h"
#include "plugins/core/core_cmd_plugin.h"
#include "runtime/hub/subscribe_center.h"
#include "support/temp_dir.h"

namespace plugtest {
namespace {

using testsupport::Eventually;

class CoreCmd : public ::testing::TestWithParam<const char*> {
 protected:
  void SetUp() override {
    InitModules();
    log = hosttest::RecordingLogger::Install();
    Load(hubId, "core.subscriber");
    hub = Find<utils::IGetSubscriber>(hubId)->GetSubscriber();
    hub->SubscribeChannel("r", Variant("replies"),
                          [this](const Variant&, const std::string&, const Variant&, const Variant& data,
                                 const Variant&, bool*) {
                            std::lock_guard lock(mu);
                            // "<errcode> <msg>", and the member count when it is not two
                            const SuperValue v = SuperValue::FromVariant(data);
                            std::string text = std::to_string(v.AsInt("errcode")) + " " + v.AsString("msg");
                            if (v.Count() != 2) text += " (" + std::to_string(v.Count()) + " members)";
                            replies.push_back(text);
                            return true;
                          });
  }
  void TearDown() override {
    Unload({cmdId, hubId, Name("a"), Name("b"), Name("runner")});
    log->Uninstall();
  }

  // The receiver on topic "cmd" at the hub; the older twin also reads its input as "ex".
  void LoadReceiver(const std::string& extra = "") {
    Load(cmdId, GetParam(), R"({"input":")" + hubId + R"(","topic":"cmd")" + extra + "}");
  }
  // Dispatches a message on "cmd" and waits until the receiver has handled it: the receiver
  // takes its messages in order, so once an empty one sent after it shows up, it is done.
  void Send(const Variant& data) {
    const size_t before = log->Find("命令:").size();
    ASSERT_EQ(hub->DispatchData("cmd", {}, data, {}), 1);
    ASSERT_EQ(hub->DispatchData("cmd", {}, Variant(std::string("[]")), {}), 1);
    ASSERT_TRUE(Eventually([&] { return log->Find("命令:").size() >= before + 2; }));
  }
  void SendJson(const std::string& text) { Send(Variant(Json(text))); }
  std::string Item(const std::string& id, const std::string& type) {
    return R"({"id":")" + id + R"(","type":")" + type + R"("})";
  }
  std::vector<std::string> Replies() {
    std::lock_guard lock(mu);
    return replies;
  }

  const std::string hubId = Name("hub"), cmdId = Name("cmd");
  std::shared_ptr<hosttest::RecordingLogger> log;
  utils::SubscribeCenterRef hub;
  std::mutex mu;
  std::vector<std::string> replies;
};

TEST_P(CoreCmd, LoadsTheItemsOfEveryMessageForm) {
  LoadReceiver();
  const std::string a = Name("a"), b = Name("b");
  struct Case {
    std::string message;
  };
  for (const Case& c : {Case{R"({"resp-topic":"r","x":)" + Item(a, "test.sink") + R"(,"y":)" + Item(b, "test.sink") + "}"},
                        Case{"[" + Item(a, "test.sink") + "," + Item(b, "test.sink") + "]"},
                        Case{R"({"list":{"m":)" + Item(a, "test.sink") + R"(,"n":)" + Item(b, "test.sink") + "}}"},
                        Case{R"({"list":[)" + Item(a, "test.sink") + "," + Item(b, "test.sink") + "]}"}}) {
    Unload({a, b});
    SendJson(c.message);
    EXPECT_NE(Find<Sink>(a), nullptr) << c.message;
    EXPECT_NE(Find<Sink>(b), nullptr) << c.message;
  }
  // A text of JSON is a message too.
  Unload({a});
  Send(Variant(Item(a, "test.sink")));
  EXPECT_EQ(Find<Sink>(a), nullptr);  // a bare item object: its members are no items
  Send(Variant("[" + Item(a, "test.sink") + "]"));
  EXPECT_NE(Find<Sink>(a), nullptr);
  EXPECT_TRUE(Replies().empty());
}

TEST_P(CoreCmd, AnswersEachFailedItemOnTheReplyTopicAndGoesOn) {
  LoadReceiver();
  const std::string a = Name("a"), b = Name("b");
  SendJson(R"({"list":[)" + Item(a, "test.nosuch") + "," + Item(b, "test.sink") + R"(],"resp-topic":"r"})");
  ASSERT_TRUE(Eventually([&] { return Replies().size() == 1; }));
  EXPECT_EQ(Replies()[0], "0 [test.nosuch] is not registed!");
  EXPECT_NE(Find<Sink>(b), nullptr);

  // Without a reply topic a failure is only logged; an empty list does nothing.
  SendJson("[" + Item(a, "test.nosuch") + "]");
  EXPECT_EQ(log->Find("处理命令异常:[test.nosuch] is not registed!").size(), 1u);
  SendJson(R"({"list":[],"resp-topic":"r"})");
  EXPECT_EQ(Replies().size(), 1u);

  // The reply is the channel's report object with the two members added.
  Load(cmdId, GetParam(), R"({"input":{"id":")" + hubId + R"(","templ":"{\"from\":\"$plugid$\"}"}})");
  SendJson(R"({"resp-topic":"r","i":)" + Item(a, "test.nosuch") + "}");
  ASSERT_TRUE(Eventually([&] { return Replies().size() == 2; }));
  EXPECT_EQ(Replies()[1], "0 [test.nosuch] is not registed! (3 members)");
}

TEST_P(CoreCmd, RefusesItemsThatWouldRunCommandLines) {
  LoadReceiver();
  testsupport::TempDir dir;
  const std::string runner = Name("runner"), marker = dir.File("ran");
  for (const char* type : {"core.shellrunner", "core.shellrunner.v0"}) {
    SendJson(R"({"resp-topic":"r","i":{"id":")" + runner + R"(","type":")" + type +
             R"(","conf":{"cmd-line":"touch )" + marker + R"("}}})");
  }
  ASSERT_TRUE(Eventually([&] { return Replies().size() == 2; }));
  EXPECT_EQ(Replies()[0], "503 nothing of the batch was loaded: [" + runner +
                              "] was refused: [core.shellrunner]类型的插件不能由命令消息配置");
  EXPECT_EQ(plgbase::FindPluginByID(runner), nullptr);
  EXPECT_FALSE(utils::FileIsExists(marker));
}

TEST_P(CoreCmd, RefusesDataThatIsNoCommand) {
  LoadReceiver();
  Send(Variant(std::string("not json")));
  EXPECT_EQ(log->Find("收到非法的命令数据, 非法的JSON格式").size(), 1u);
  Send(Variant(BytesOf("[]")));
  EXPECT_EQ(log->Find("收到非法的命令数据").size(), 2u);
}

TEST_P(CoreCmd, KeepsTheMessageAndMasksSecretsInTheLog) {
  LoadReceiver();
  const SuperValue msg = Json(R"({"resp-topic":"r","i":{"id":")" + Name("a") +
                              R"(","type":"test.sink","conf":{"password":"s3cret"}}})");
  Send(Variant(msg));
  ASSERT_TRUE(Eventually([&] { return !log->Find("插件[" + Name("a") + "]").empty(); }));
  EXPECT_EQ(msg.AsString("resp-topic"), "r");  // other subscribers see the message unchanged
  for (const auto& line : log->Lines()) EXPECT_EQ(line.text.find("s3cret"), std::string::npos) << line.text;
  EXPECT_FALSE(log->Find("****").empty());
}

TEST_P(CoreCmd, SubscribesUnderTheTopicWithTheIdentityAndFollowsTheTarget) {
  Load(cmdId, GetParam(), R"({"input":")" + hubId + R"(","topic":"cmd/$appuuid$"})");
  const std::string topic = "cmd/" + PrjConf::AppUUID();
  EXPECT_EQ(hub->ChannelSubscribeCount(topic), 1);
  Load(cmdId, GetParam(), R"({"topic":"cmd/$appuuid$"})");
  EXPECT_EQ(hub->ChannelSubscribeCount(topic), 1);

  const std::string other = Name("hub2");
  Load(other, "core.subscriber");
  Load(cmdId, GetParam(), R"({"input":")" + other + R"("})");
  EXPECT_EQ(hub->ChannelSubscribeCount(topic), 0);
  EXPECT_EQ(Find<utils::IGetSubscriber>(other)->GetSubscriber()->ChannelSubscribeCount(topic), 1);
  Unload({other});
}

TEST_P(CoreCmd, AReleasedReceiverHandlesNothing) {
  LoadReceiver();
  Unload({cmdId});
  EXPECT_EQ(hub->ChannelSubscribeCount("cmd"), 0);
  EXPECT_EQ(hub->DispatchData("cmd", {}, Variant(Json("[" + Item(Name("a"), "test.sink") + "]")), {}), 0);
  EXPECT_EQ(plgbase::FindPluginByID(Name("a")), nullptr);
}

INSTANTIATE_TEST_SUITE_P(BothGenerations, CoreCmd, ::testing::Values("core.cmd", "core.cmd.v0"),
                         [](const auto& info) { return std::string(info.param) == "core.cmd" ? "current" : "older"; });

TEST(CoreCmdOlder, ReadsItsInputAsExWhenInputIsAbsent) {
  InitModules();
  const std::string hubId = Name("hub"), cmdId = Name("cmd");
  Load(hubId, "core.subscriber");
  Load(cmdId, "core.cmd.v0", R"({"ex":")" + hubId + R"(","topic":"cmd"})");
  EXPECT_EQ(Find<utils::IGetSubscriber>(hubId)->GetSubscriber()->ChannelSubscribeCount("cmd"), 1);
  Unload({cmdId, hubId});
}

}  // namespace
}  // namespace plugtest
