// The shared subscriber hub of both generations.
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "http/plugin_request.h"
#include "platform/http/request.h"
#include "platform/http/response_recorder.h"
#include "plugin_fixture.h"
#include "plugins/core/core_subscriber_plugin.h"
#include "runtime/timers/monitor_center.h"

namespace plugtest {
namespace {

using testsupport::Eventually;

platform::http::ResponseRecorder Status(plgnet::IHttpStatus& face, const std::string& query) {
  platform::http::Request req;
  req.raw_query = query;
  platform::http::ParseQuery(query, req.query);
  platform::http::ResponseRecorder w;
  face.OnHttpStatus(*plgnet::NewPlgHttpRec(&w, &req));
  return w;
}

TEST(CoreSubscriber, MakesItsHubAtTheFirstConfigurationWithTheQueueLimit) {
  InitModules();
  plgcore::PlgCoreSubscriber plug;
  EXPECT_EQ(plug.GetSubscriber(), nullptr);
  const size_t records = utils::DefaultMonitorCenter().Count();
  EXPECT_TRUE(plug.ReloadConf(SuperValue()).Ok());  // no configuration: a hub, no records
  const auto hub = plug.GetSubscriber();
  ASSERT_NE(hub, nullptr);
  EXPECT_EQ(utils::DefaultMonitorCenter().Count(), records);
  EXPECT_EQ(hub->GetASyncTaskDefaultMaxQueue(), 8192);
  EXPECT_TRUE(hub->IsASync());
  struct Step {
    const char* conf;
    int32_t limit;
  };
  for (const Step s : {Step{"{}", 8192}, Step{R"({"channel-queue-size":100})", 100},
                       Step{R"({"channel-queue-size":0})", 100}, Step{R"({"channel-queue-size":-3})", 100}}) {
    EXPECT_TRUE(plug.ReloadConf(Json(s.conf)).Ok());
    EXPECT_EQ(hub->GetASyncTaskDefaultMaxQueue(), s.limit) << s.conf;
  }
  EXPECT_EQ(plug.GetSubscriber(), hub);  // never replaced
  EXPECT_EQ(utils::DefaultMonitorCenter().Count(), records + 2);
  EXPECT_EQ(plug.OnObjectNotify({}, 2, Variant(std::string("{}"))).err.Text(), "非法的JSON配置");
  EXPECT_TRUE(plug.OnObjectNotify({}, 1, {}).err.Ok());
  EXPECT_EQ(plug.GetSubscriber(), hub);  // a release changes nothing
}

// Two subscribers of one topic each see every message in order, even while one of them blocks.
TEST(CoreSubscriber, ABlockedSubscriberHoldsUpNobodyElse) {
  InitModules();
  plgcore::PlgCoreSubscriber plug;
  plug.ReloadConf(Json("{}"));
  const auto hub = plug.GetSubscriber();
  std::mutex mu;
  std::condition_variable cv;
  bool open = false;
  std::vector<int> slow, fast;
  const auto record = [&](std::vector<int>& into, bool wait) {
    return [&, wait](const Variant&, const std::string&, const Variant&, const Variant& data, const Variant&,
                     bool*) {
      std::unique_lock lock(mu);
      if (wait) cv.wait(lock, [&] { return open; });
      into.push_back(static_cast<int>(data.AsInt64()));
      return true;
    };
  };
  hub->SubscribeChannel("t", Variant("slow"), record(slow, true));
  hub->SubscribeChannel("t", Variant("fast"), record(fast, false));
  std::vector<int> sent;
  for (int i = 0; i < 100; ++i) {
    EXPECT_EQ(hub->DispatchData("t", {}, Variant(i), {}), 2);
    sent.push_back(i);
  }
  ASSERT_TRUE(Eventually([&] {
    std::lock_guard lock(mu);
    return fast.size() == sent.size();
  }));
  {
    std::lock_guard lock(mu);
    EXPECT_EQ(fast, sent);
    EXPECT_TRUE(slow.empty());
    open = true;
  }
  cv.notify_all();
  ASSERT_TRUE(Eventually([&] {
    std::lock_guard lock(mu);
    return slow.size() == sent.size();
  }));
  std::lock_guard lock(mu);
  EXPECT_EQ(slow, sent);
}

TEST(CoreSubscriber, StatusFaces) {
  InitModules();
  plgcore::PlgCoreSubscriber plug;
  plug.SetPlugID("hub-status");
  plug.ReloadConf(Json("{}"));
  const auto hub = plug.GetSubscriber();
  hub->SubscribeChannel("t", Variant("s"), [](auto&&...) { return true; });
  const std::string text = hub->ChannelStatusString("t");
  ASSERT_FALSE(text.empty());
  EXPECT_EQ(Status(plug, "type=1&id=t").body(), "t status\r\n" + text);
  EXPECT_EQ(Status(plug, "type=3").body(), hub->StatusString());
  EXPECT_EQ(Status(plug, "type=4").body(), hub->ChannelDetails(20));
  const auto record = Status(plug, "type=99");
  for (const char* member : {"plugid", "uuid", "channel", "maxqueue-size", "push", "pop", "hub-status"}) {
    EXPECT_NE(record.body().find(member), std::string::npos) << member;
  }
  const auto links = Status(plug, "");
  EXPECT_EQ(links.body(),
            "<div><a href=\"/plug/hub-status/status?type=99\">status</a></div>"
            "<div><a href=\"/plug/hub-status/status?type=3\">ex-task-status</a></div>"
            "<div><a href=\"/plug/hub-status/status?type=4\">ex-channel-details</a></div>"
            "<div><form action=\"/plug/hub-status/status\"><input type=\"hidden\" name=\"type\" value=\"1\">"
            "<input name=\"id\" placeholder=\"topic\"><button>ex-channel-status</button></form></div>");
  EXPECT_EQ(links.headers().Get("Content-Type"), "text/html; charset=utf-8");
}

TEST(CoreSubscriberOlder, HasItsHubFromTheStartAndAShorterPage) {
  InitModules();
  core::ProjSubscriber plug;
  const auto hub = plug.GetSubscriber();
  ASSERT_NE(hub, nullptr);
  EXPECT_TRUE(hub->IsASync());
  EXPECT_TRUE(plug.ReloadConf(Json(R"({"channel-queue-size":100})")).Ok());  // not read by this type
  EXPECT_EQ(hub->GetASyncTaskDefaultMaxQueue(), 4096);
  hub->SubscribeChannel("t", Variant("s"), [](auto&&...) { return true; });
  EXPECT_EQ(Status(plug, "type=1&id=t").body(), hub->ChannelStatusString("t"));
  const auto record = Status(plug, "");
  for (const char* member : {"plugid", "uuid", "push", "pop", "status"}) {
    EXPECT_NE(record.body().find(member), std::string::npos) << member;
  }
}

}  // namespace
}  // namespace plugtest
