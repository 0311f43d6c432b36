#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "app_logger_scope.h"
#include "host/plugs/item_policy.h"
#include "plugins/net/proj/proj_ws_clt_test_plug.h"
#include "ws_plugin_fixture.h"

namespace plugtest {
namespace {

using plgnet::ProjWsCltTestPlug;
using testsupport::Eventually;

bool AllOf(const std::string& text, const std::string& chars) {
  return text.find_first_not_of(chars) == std::string::npos;
}

// A load tester whose stop tasks the test runs by hand, and the server it loads.
class WsLoadTester : public ::testing::Test {
 protected:
  void SetUp() override {
    InitModules();
    plug = std::make_shared<ProjWsCltTestPlug>();
    plug->SetPlugID(Name("load"));
    plug->ConfigStopScheduler([this](const Variant& id, utils::Duration delay, std::function<void()> fn) {
      std::lock_guard lock(mu);
      stops.push_back({id.String(), delay, std::move(fn)});
    });
  }
  void TearDown() override { plug->OnObjectNotify({}, 1, {}); }

  utils::Error Configure(const std::string& json) { return plug->ReloadConf(Json(json)); }
  void RunStops() {
    std::vector<Stop> due;
    {
      std::lock_guard lock(mu);
      due.swap(stops);
    }
    for (Stop& s : due) s.fn();
  }
  size_t StopTasks() {
    std::lock_guard lock(mu);
    return stops.size();
  }

  struct Stop {
    std::string id;
    utils::Duration delay;
    std::function<void()> fn;
  };
  WsServerPeer server;
  std::shared_ptr<ProjWsCltTestPlug> plug;
  std::mutex mu;
  std::vector<Stop> stops;
};

TEST_F(WsLoadTester, ARunSubscribesPublishesAndStopsWhenItsTimeIsUp) {
  ASSERT_TRUE(Configure(R"({"url":")" + server.Url() +
                        R"(","do":{"client-n":2,"secs":5,"topic-n":3,"data-n":8,"sleepms":20}})")
                  .Ok());
  EXPECT_EQ(plug->StartN(), 2);
  ASSERT_TRUE(Eventually([&] { return plug->OnlineN() == 2; }));
  int subscribes = 0, publishes = 0;
  while (subscribes < 2 || publishes < 2) {
    auto [frame, err] = wrapper::NewSVFromBuf(server.Frame());
    ASSERT_FALSE(err);
    if (frame.AsString("cmd") == "subscribe") {
      EXPECT_EQ(frame.AsString("channels").size(), 24u);
      EXPECT_TRUE(AllOf(frame.AsString("channels"), "0123456789ABCDEF"));
      ++subscribes;
      continue;
    }
    EXPECT_EQ(frame.AsString("__topic").size(), 24u);
    EXPECT_EQ(frame.AsString("text").size(), 8u);
    EXPECT_TRUE(AllOf(frame.AsString("text"), "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ"));
    EXPECT_GT(frame.AsInt64("t"), 1600000000);
    ++publishes;
  }
  {
    std::lock_guard lock(mu);
    ASSERT_EQ(stops.size(), 2u);
    EXPECT_EQ(stops[0].delay, std::chrono::seconds(5));
    EXPECT_EQ(stops[0].id, Name("load") + "_test_stop");
  }
  const std::string page = CallFace<ProjWsCltTestPlug>(*plug, &ProjWsCltTestPlug::OnHttpStatus, "");
  for (const char* member : {"send-info", "recv-info", "online-n", "start-n", "stop-n", "dura", "5s"}) {
    EXPECT_NE(page.find(member), std::string::npos) << member;
  }
  RunStops();
  EXPECT_EQ(plug->StopN(), 2);
  EXPECT_EQ(plug->Running(), 0u);
  EXPECT_EQ(plug->OnlineN(), 0);
  EXPECT_TRUE(server.Closed());
  EXPECT_TRUE(server.Closed());
}

// A run without a URL of its own dials the configured one within the reach of both loads: one
// that a remote manager starts reaches no address of this machine through the operator's URL.
TEST_F(WsLoadTester, ARemoteManagersRunReachesNoLocalAddressThroughTheOperatorsUrl) {
  AppLoggerScope app;
  ASSERT_TRUE(Configure(R"({"url":")" + server.Url() + "\"}").Ok());
  {
    const plgbase::LoadOriginScope remote(plgbase::ItemOrigin::kWsRemoteCommand);
    ASSERT_TRUE(Configure(R"({"do":{"client-n":1,"secs":5}})").Ok());
  }
  const std::string refusal = "is an address of this machine";
  const std::vector<std::string> logged = app.Messages("", refusal);
  EXPECT_TRUE(std::any_of(logged.begin(), logged.end(),
                          [&](const std::string& m) { return m.find(refusal) != std::string::npos; }));
  EXPECT_EQ(plug->OnlineN(), 0);
}

TEST_F(WsLoadTester, RunsOutsideTheBoundsAreRefused) {
  EXPECT_EQ(Configure(R"({"do":{"client-n":1}})").Text(), "缺少url");
  ASSERT_TRUE(Configure(R"({"url":")" + server.Url() + "\"}").Ok());
  struct Case {
    const char* run;
    const char* err;
  } cases[] = {
      {R"({"topic-n":0})", "topic-n must be at least 1"},
      {R"({"data-n":-1})", "data-n must be from 0 to 1048576"},
      {R"({"data-n":1048577})", "data-n must be from 0 to 1048576"},
      {R"({"client-n":1001})", "client-n 1001: at most 1000 clients may run at once, 0 run now"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Configure(std::string(R"({"do":)") + c.run + "}").Text(), c.err) << c.run;
  }
  EXPECT_TRUE(Configure(R"({"do":{"client-n":0}})").Ok());
  EXPECT_EQ(plug->StartN(), 0);
  EXPECT_EQ(StopTasks(), 0u);
}

// The bound holds over every tester of the process: many testers (as many as the outside doors'
// budget of plug-ins) cannot each run the most; a released tester's clients count no more.
TEST_F(WsLoadTester, TheClientBoundHoldsOverEveryTesterOfTheProcess) {
  ASSERT_TRUE(Configure(R"({"url":")" + server.Url() + R"(","do":{"client-n":1,"secs":60,"sleepms":1000}})").Ok());
  const auto other = std::dynamic_pointer_cast<ProjWsCltTestPlug>(Load(Name("other"), "net.wsclt.test"));
  ASSERT_NE(other, nullptr);
  plgnet::WsLoadRun run;
  run.url = server.Url();
  run.client_n = 1000;
  EXPECT_EQ(other->StartRun(run).Text(), "client-n 1000: at most 1000 clients may run at once, 1 run now");
  EXPECT_EQ(other->StartN(), 0);
  plug->OnObjectNotify({}, 1, {});
  run.client_n = 1001;
  EXPECT_EQ(other->StartRun(run).Text(), "client-n 1001: at most 1000 clients may run at once, 0 run now");
  Unload({Name("other")});
}

TEST_F(WsLoadTester, ActionOneStartsARunBesideTheOthersAndAnswersTheSameAlways) {
  const auto tester = std::dynamic_pointer_cast<ProjWsCltTestPlug>(Load(Name("loaded"), "net.wsclt.test"));
  ASSERT_NE(tester, nullptr);
  const std::string reply = CallFace<ProjWsCltTestPlug>(*tester, &ProjWsCltTestPlug::OnHttpDo, "action=1");
  auto [answer, err] = wrapper::NewSVFromBuf(reply);
  ASSERT_FALSE(err) << reply;
  EXPECT_EQ(answer.AsInt64("code", -1), 0);
  EXPECT_EQ(answer.AsString("msg"), "测试开始");
  EXPECT_EQ(answer.AsString("t").size(), 19u);
  EXPECT_EQ(tester->StartN(), 0);  // no URL anywhere: nothing started
  Unload({Name("loaded")});
  EXPECT_NE(CallFace<ProjWsCltTestPlug>(*plug, &ProjWsCltTestPlug::OnHttpDo, "").find("action-1"), std::string::npos);

  CallFace<ProjWsCltTestPlug>(*plug, &ProjWsCltTestPlug::OnHttpDo,
                              "action=1&client-n=1&secs=90&sleepms=1000&url=" + server.Url());
  ASSERT_TRUE(Configure(R"({"url":")" + server.Url() + R"(","do":{"client-n":1,"secs":60,"sleepms":1000}})").Ok());
  EXPECT_EQ(plug->StartN(), 2);
  EXPECT_EQ(plug->Running(), 2u);
  EXPECT_NE(CallFace<ProjWsCltTestPlug>(*plug, &ProjWsCltTestPlug::OnHttpStatus, "").find("1m0s"), std::string::npos);
}

TEST_F(WsLoadTester, ReleaseStopsEveryRunningClient) {
  ASSERT_TRUE(Configure(R"({"url":")" + server.Url() + R"(","do":{"client-n":2,"secs":60,"sleepms":1000}})").Ok());
  ASSERT_TRUE(server.Opened());
  ASSERT_TRUE(server.Opened());
  plug->OnObjectNotify({}, 1, {});
  EXPECT_EQ(plug->Running(), 0u);
  EXPECT_TRUE(server.Closed());
  EXPECT_TRUE(server.Closed());
  RunStops();  // the stop tasks that come later find nothing left
  EXPECT_EQ(plug->StopN(), 2);
  EXPECT_FALSE(Configure(R"({"do":{"client-n":1}})").Ok());
  EXPECT_EQ(plug->StartN(), 2);
}

}  // namespace
}  // namespace plugtest
