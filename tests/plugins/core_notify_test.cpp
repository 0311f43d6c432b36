// The notifier of both generations, announcing through a shared subscriber hub on a wheel that
// moves only when the test says so.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "host/channel_fixture.h"
#include "host/facts/app_identity.h"
#include "plugin_fixture.h"
#include "plugins/core/core_notify_plugin.h"
#include "runtime/hub/subscribe_center.h"

namespace plugtest {
namespace {

using testsupport::Eventually;

// A plug-in whose value query answers what the test sets.
class Watched : public utils::Object, public utils::IGetValue {
 public:
  Variant GetValue(int code, const utils::VariantList&) override {
    last_code = code;
    std::lock_guard lock(mu);
    return answer;
  }
  void Answer(Variant v) {
    std::lock_guard lock(mu);
    answer = std::move(v);
  }
  std::atomic<int> last_code{-1};

 private:
  std::mutex mu;
  Variant answer = Variant(false);
};

class NotifyFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    InitModules();
    Load(hubId, "core.subscriber");
    hub = Find<utils::IGetSubscriber>(hubId)->GetSubscriber();
    hub->SubscribeAllChannel(Variant("notices"), [this](const Variant&, const std::string& topic, const Variant&,
                                                        const Variant& data, const Variant&, bool*) {
      if (topic == "r" || data.kind() != Variant::Kind::Tree) return true;  // replies are no notices
      std::lock_guard lock(mu);
      if (topic == "sentinel") return ++sentinels, true;
      notices.push_back({topic, SuperValue::FromVariant(data)});
      return true;
    });
  }
  void TearDown() override {
    hub->UnSubscribeAllChannel(Variant("notices"));
    Unload({hubId});
  }

  template <class P>
  std::shared_ptr<P> Make(const std::string& conf) {
    auto plug = std::make_shared<P>();
    plug->SetPlugID(Name("notify"));
    plug->ConfigWheel(wheel.Wheel());
    EXPECT_TRUE(plug->ReloadConf(Json(conf)).Ok());
    return plug;
  }
  std::string Conf(const std::string& rest) { return R"({"input":")" + hubId + R"(")" + rest + "}"; }
  // Moves the wheel on by secs (its tasks run within) and answers the count of notices once
  // the hub has delivered them: its deliveries to one subscriber keep their order, so a
  // sentinel dispatched afterwards arrives last.
  size_t NoticesAfter(int secs) {
    wheel.Seconds(secs);
    int sent;
    {
      std::lock_guard lock(mu);
      sent = sentinels + 1;
    }
    hub->DispatchData("sentinel", {}, Variant(SuperValue::NewObject()), {});
    EXPECT_TRUE(Eventually([&] {
      std::lock_guard lock(mu);
      return sentinels >= sent;
    }));
    return Notices().size();
  }
  void Reply(const Variant& data) { hub->DispatchData("r", {}, data, {}); }
  template <class P>
  void AwaitReply(const P& plug, const std::string& needle) {
    ASSERT_TRUE(Eventually([&] { return plug->Notify().LastReply().find(needle) != std::string::npos; }));
  }
  std::vector<std::pair<std::string, SuperValue>> Notices() {
    std::lock_guard lock(mu);
    return notices;
  }

  const std::string hubId = Name("hub");
  utils::SubscribeCenterRef hub;
  channeltest::ManualWheel wheel;
  std::mutex mu;
  std::vector<std::pair<std::string, SuperValue>> notices;
  int sentinels = 0;
};

using CoreNotify = NotifyFixture;

TEST_F(CoreNotify, AnnouncesRightAwayAndEvery30SecondsUntilAnswered) {
  const auto plug = Make<plgcore::ProjNotifyPlug>(Conf(R"(,"topic":"n/$appuuid$","reply":"r")"));
  const uint32_t dna = plug->CheckDNA();
  ASSERT_EQ(NoticesAfter(1), 1u);
  ASSERT_EQ(NoticesAfter(30), 2u);
  for (size_t i = 0; i < 2; ++i) {
    const auto [topic, notice] = Notices()[i];
    EXPECT_EQ(topic, "n/" + PrjConf::AppUUID());
    EXPECT_EQ(notice.AsString("plugid"), Name("notify"));
    EXPECT_EQ(notice.AsInt64("dna"), dna);
    EXPECT_EQ(notice.AsInt64("cnt"), static_cast<int64_t>(i + 1));
    EXPECT_EQ(notice.AsString("uuid"), PrjConf::AppUUID());
  }

  // Replies that do not echo the number, and data that is no value tree, leave it notifying.
  Reply(Variant(Json(R"({"dna":)" + std::to_string(dna + 1) + "}")));
  Reply(Variant(std::string("text")));
  Reply(Variant(Json(R"({"other":1})")));
  AwaitReply(plug, "other");
  EXPECT_FALSE(plug->Notify().Answered());
  EXPECT_EQ(NoticesAfter(30), 3u);

  Reply(Variant(Json(R"({"dna":)" + std::to_string(dna) + "}")));
  ASSERT_TRUE(Eventually([&] { return plug->Notify().Answered(); }));
  EXPECT_EQ(NoticesAfter(60), 3u);
  plug->ReloadConf(Json(Conf(R"(,"topic":"n/$appuuid$","reply":"r")")));  // nothing changed
  EXPECT_EQ(NoticesAfter(30), 3u);

  // The status reset starts it again, and so does a changed topic.
  const auto reset = CallFace([&](plgnet::PlgHttpRec& rec) { return plug->OnHttpStatus(rec); }, "type=1");
  EXPECT_EQ(reset.body(), R"({"code":0,"replyflag":0})");
  EXPECT_EQ(NoticesAfter(30), 4u);
  Reply(Variant(Json(R"({"dna":)" + std::to_string(dna) + "}")));
  ASSERT_TRUE(Eventually([&] { return plug->Notify().Answered(); }));
  plug->ReloadConf(Json(R"({"topic":"m"})"));
  EXPECT_FALSE(plug->Notify().Answered());
  ASSERT_EQ(NoticesAfter(30), 5u);
  EXPECT_EQ(Notices()[4].first, "m");

  plug->OnObjectNotify({}, utils::NotifyCodeRelease, {});
  EXPECT_EQ(NoticesAfter(60), 5u);
  EXPECT_EQ(hub->ChannelSubscribeCount("r"), 0);
}

TEST_F(CoreNotify, AnEmptyTopicSendsNothingAndATrueWatchedPlugInAnswers) {
  const std::string watchedId = Name("watched");
  utils::RegisterCreate(
      "test.watched",
      [](const utils::VariantList&) -> utils::Result<utils::ObjectRef> {
        return {std::make_shared<Watched>(), {}};
      },
      utils::OperatorOnly());
  Load(watchedId, "test.watched");
  const auto watched = Find<Watched>(watchedId);
  const auto plug = Make<plgcore::ProjNotifyPlug>(Conf(R"(,"monitor-plg":")" + watchedId + R"(","monitor-plg-qrytype":7)"));
  EXPECT_EQ(NoticesAfter(31), 0u);
  EXPECT_EQ(watched->last_code, 7);
  EXPECT_FALSE(plug->Notify().Answered());

  plug->ReloadConf(Json(R"({"topic":"n"})"));
  EXPECT_EQ(NoticesAfter(30), 1u);
  watched->Answer(Variant(std::string("是")));
  EXPECT_EQ(NoticesAfter(30), 1u);  // the step asks first, then finds itself answered
  EXPECT_TRUE(plug->Notify().Answered());
  const auto page = CallFace([&](plgnet::PlgHttpRec& rec) { return plug->OnHttpStatus(rec); }, "type=99");
  for (const char* text : {"plugDNA", "notify-n", "lastSend", "id:", "type:7, last:["}) {
    EXPECT_NE(page.body().find(text), std::string::npos) << text;
  }
  const auto links = CallFace([&](plgnet::PlgHttpRec& rec) { return plug->OnHttpStatus(rec); }, "");
  const std::string face = "/plug/" + plug->GetPlugID() + "/status";
  EXPECT_EQ(links.body(), "<div><a href=\"" + face + "?type=99\">status</a></div><div><a href=\"" + face +
                              "?type=1\">reset2notify</a></div>");
  Unload({watchedId});
}

using CoreNotifyOlder = NotifyFixture;

TEST_F(CoreNotifyOlder, AnnouncesAfterTenSecondsAndOnceMoreAfterTheReply) {
  const auto plug = Make<core::ProjNotifyPlug>(Conf(R"(,"topic":"n","reply":"r")"));
  EXPECT_EQ(NoticesAfter(9), 0u);
  ASSERT_EQ(NoticesAfter(2), 1u);
  EXPECT_EQ(Notices()[0].second.AsInt64("dna"), plug->CheckDNA());
  EXPECT_EQ(Notices()[0].second.AsInt64("cnt"), 1);
  Reply(Variant(Json(R"({"dna":)" + std::to_string(plug->CheckDNA()) + "}")));
  ASSERT_TRUE(Eventually([&] { return plug->Notify().Answered(); }));
  EXPECT_EQ(NoticesAfter(30), 2u);  // the run after the reply still sends, then ends
  EXPECT_EQ(NoticesAfter(90), 2u);
}

TEST_F(CoreNotifyOlder, WithoutAReplyTopicSendsOneNotice) {
  const auto plug = Make<core::ProjNotifyPlug>(Conf(R"(,"topic":"n")"));
  ASSERT_EQ(NoticesAfter(11), 1u);
  EXPECT_EQ(NoticesAfter(90), 1u);
}

}  // namespace
}  // namespace plugtest
