#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "app_logger_scope.h"
#include "foundation/variant/clock.h"
#include "http/plugin_request.h"
#include "platform/http/request.h"
#include "platform/http/response_recorder.h"
#include "plugin_fixture.h"
#include "plugins/net/cache_poster.h"
#include "plugins/net/plg/plg_cache_http_clt.h"
#include "support/http_stub.h"
#include "support/tcp_peers.h"
#include "support/tls_peers.h"

namespace plugtest {
namespace {

using plgnet::CachePoster;
using testsupport::Eventually;
using testsupport::HttpStub;
using testsupport::StubReply;

// The "n" members of the records of one posted pack.
std::vector<int64_t> Numbers(const std::string& pack) {
  std::vector<int64_t> out;
  const SuperValue doc = Json(pack);
  doc.ValueByName("list").Range([&](std::string_view, const SuperValue& rec) {
    out.push_back(rec.AsInt64("n", -1));
    return true;
  });
  return out;
}

// A poster whose posting tasks run at once in the caller, fed from a queue the test fills.
class CachePosterTest : public ::testing::Test {
 protected:
  CachePosterTest() {
    poster->ConfigTaskPoster([](const std::string&, std::function<void()> task) {
      task();
      return utils::Error();
    });
    poster->SetUrl(stub.Url("/up?token=s3cret"), platform::net::PeerScope::kAny);
  }
  void Queue(int from, int to) {
    for (int i = from; i < to; ++i) {
      SuperValue rec = SuperValue::NewObject();
      rec.SetKeyInt("n", i);
      ASSERT_TRUE(queue->Push(rec).Ok());
    }
  }

  AppLoggerScope app;
  HttpStub stub;
  utils::ManualClock clock;
  std::shared_ptr<CachePoster> poster = std::make_shared<CachePoster>("cache1", clock);
  utils::QueueTaskRef queue = utils::NewQueueTaskFunc();
};

TEST_F(CachePosterTest, PacksOfTenArePostedInQueueOrder) {
  Queue(0, 25);
  for (int i = 0; i < 3; ++i) poster->OnTaskWork(*queue);
  const auto got = stub.Got();
  ASSERT_EQ(got.size(), 3u);
  EXPECT_EQ(Numbers(got[0].body), (std::vector<int64_t>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9}));
  EXPECT_EQ(Numbers(got[1].body).front(), 10);
  EXPECT_EQ(Numbers(got[2].body), (std::vector<int64_t>{20, 21, 22, 23, 24}));
  EXPECT_EQ(got[0].body.rfind(R"({"list":[{"n":0},{"n":1},)", 0), 0u) << got[0].body;
  EXPECT_EQ(got[0].method, "POST");
  EXPECT_EQ(got[0].content_type, "application/json");
  EXPECT_EQ(got[0].target, "/up?token=s3cret");
}

TEST_F(CachePosterTest, AnEndpointAwayKeepsThePackARefusalDropsItOtherRepliesDeliverIt) {
  struct Case {
    StubReply reply;
    bool kept;
    bool dropped;  // counted as dropped
  };
  const Case cases[] = {{{503, "{}"}, true, false},
                        {{404, "{}"}, true, false},
                        {{502, "{}"}, true, false},
                        {{504, "{}"}, true, false},
                        {{429, "{}"}, true, false},
                        {{500, "{}"}, false, true},
                        {{400, "{}"}, false, true},
                        {{413, "{}"}, false, true},
                        {{204, ""}, false, false},
                        {{200, R"({"code":-1,"msg":"x"})"}, false, false},
                        {{200, "not json"}, false, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.reply.status);
    stub.Script({c.reply});
    const size_t before = stub.Count();
    const int64_t dropped = poster->DroppedPacks();
    Queue(0, 1);
    poster->OnTaskWork(*queue);
    EXPECT_EQ(poster->KeptPacks(), c.kept ? 1 : 0);
    EXPECT_EQ(poster->DroppedPacks(), dropped + (c.dropped ? 1 : 0));
    stub.Script({{200, "{}"}});
    poster->OnTaskWork(*queue);  // no new record: the kept pack goes first
    EXPECT_EQ(poster->KeptPacks(), 0);
    EXPECT_EQ(stub.Count(), before + (c.kept ? 2 : 1));
  }
  const auto warnings = app.Messages("cache1", "响应异常");
  EXPECT_NE(std::find(warnings.begin(), warnings.end(), "提交数据出现了异常:503 Service Unavailable"), warnings.end());
  EXPECT_NE(std::find(warnings.begin(), warnings.end(), R"(提交数据后,响应异常: {"list":[{"n":0}]})"), warnings.end());
}

TEST_F(CachePosterTest, OnlyARedirectThatRepeatsThePostDeliversThePackAnyOtherRefusesIt) {
  struct Case {
    int status;
    bool delivered;  // by the post the redirect leads to; else refused
  };
  const Case cases[] = {{301, false}, {302, false}, {303, false}, {307, true}, {308, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.status);
    // A GET the redirect led to would be answered 200 as well: its reply must not count.
    stub.Script({{c.status, "", "text/plain", "/moved"}, {200, "{}"}});
    const size_t before = stub.Count();
    const int64_t dropped = poster->DroppedPacks();
    Queue(0, 1);
    poster->OnTaskWork(*queue);
    EXPECT_EQ(poster->KeptPacks(), 0);
    EXPECT_EQ(poster->DroppedPacks(), dropped + (c.delivered ? 0 : 1));
    const auto got = stub.Got();
    ASSERT_EQ(got.size(), before + (c.delivered ? 2 : 1));
    for (size_t i = before; i < got.size(); ++i) {
      EXPECT_EQ(got[i].method, "POST");
      EXPECT_EQ(Numbers(got[i].body), std::vector<int64_t>{0});
    }
    EXPECT_EQ(got.back().target, c.delivered ? "/moved" : "/up?token=s3cret");
  }
  const auto refusals = app.Messages("cache1", "the endpoint refused");
  EXPECT_NE(std::find(refusals.begin(), refusals.end(),
                      "the endpoint refused 1 pack(s), dropped them (last reply: 301 Moved Permanently)"),
            refusals.end());
}

TEST_F(CachePosterTest, RefusedPacksAreLoggedWithTheirCountAtMostOnceEveryTenSeconds) {
  stub.Script({{500, "{}"}});
  // The refusal lines so far, once one holds want.
  const auto refusals = [&](std::string_view want = "the endpoint refused") {
    std::vector<std::string> lines;
    for (std::string& m : app.Messages("cache1", want)) {
      if (m.starts_with("the endpoint refused")) lines.push_back(std::move(m));
    }
    return lines;
  };
  const auto post = [&](int packs) {
    for (int i = 0; i < packs; ++i) {
      Queue(0, 1);
      poster->OnTaskWork(*queue);
    }
  };
  post(1);
  EXPECT_EQ(refusals(), std::vector<std::string>{"the endpoint refused 1 pack(s), dropped them (last reply: 500 Internal Server Error)"});
  post(3);
  clock.Advance(CachePoster::kRefusalLogPause - utils::Millisecond);
  post(1);
  EXPECT_EQ(refusals().size(), 1u);
  clock.Advance(utils::Millisecond);
  stub.Script({{400, "{}"}});
  post(1);
  ASSERT_EQ(refusals("5 pack(s)").size(), 2u);
  EXPECT_EQ(refusals()[1], "the endpoint refused 5 pack(s), dropped them (last reply: 400 Bad Request)");
  EXPECT_EQ(poster->DroppedPacks(), 6);
  EXPECT_EQ(stub.Count(), 6u);  // each posted once
}

TEST_F(CachePosterTest, AnEndpointDownForLongKeepsOnlyTheNewestFivePacks) {
  const std::string dead = "http://127.0.0.1:" + std::to_string(tcptest::FreePort()) + "/up";
  poster->SetUrl(dead, platform::net::PeerScope::kAny);
  for (int i = 0; i < 7; ++i) {
    Queue(i, i + 1);
    poster->OnTaskWork(*queue);
  }
  EXPECT_EQ(poster->KeptPacks(), 5);
  EXPECT_EQ(poster->DroppedPacks(), 2);
  const auto warnings = app.Messages("cache1", "Connection refused");
  EXPECT_EQ(warnings.back().rfind("提交数据出现了异常:POST \"" + dead + "\": ", 0), 0u) << warnings.back();

  poster->SetUrl(stub.Url("/up"), platform::net::PeerScope::kAny);
  poster->OnTaskWork(*queue);
  const auto got = stub.Got();
  ASSERT_EQ(got.size(), 5u);
  for (int i = 0; i < 5; ++i) EXPECT_EQ(Numbers(got[i].body), std::vector<int64_t>{i + 2});
}

TEST_F(CachePosterTest, OnePostingTaskAtATimeAndTheCacheIsTheOnlyStore) {
  std::vector<std::function<void()>> tasks;
  poster->ConfigTaskPoster([&](const std::string&, std::function<void()> task) {
    tasks.push_back(std::move(task));
    return utils::Error();
  });
  for (int i = 0; i < 8; ++i) {  // a slow endpoint: the one task has not run yet
    Queue(i, i + 1);
    poster->OnTaskWork(*queue);
  }
  ASSERT_EQ(tasks.size(), 1u);
  EXPECT_EQ(poster->KeptPacks(), 5);
  EXPECT_EQ(poster->DroppedPacks(), 3);
  tasks.front()();
  const auto got = stub.Got();
  ASSERT_EQ(got.size(), 5u);
  for (int i = 0; i < 5; ++i) EXPECT_EQ(Numbers(got[i].body), std::vector<int64_t>{i + 3});
  poster->OnTaskWork(*queue);  // the task has ended: the next step posts a new one
  EXPECT_EQ(tasks.size(), 2u);
}

TEST_F(CachePosterTest, PostsOverHttpsAndKeepsThePackForAPeerItCannotVerify) {
  const auto& pki = testsupport::TestPki::Get();
  for (const auto& r : testsupport::kTlsRefusals) {
    SCOPED_TRACE(r.what);
    testsupport::TlsFront front(pki.*r.identity, stub.Port());
    const std::string url = front.Url("https", "/up", r.host);
    poster->SetUrl(url, platform::net::PeerScope::kAny);
    Queue(0, 1);
    poster->OnTaskWork(*queue);
    const std::string warning = "提交数据出现了异常:POST \"" + url + "\": " + r.error;
    const auto warnings = app.Messages("cache1", warning);
    EXPECT_NE(std::find(warnings.begin(), warnings.end(), warning), warnings.end()) << warnings.back();
  }
  EXPECT_EQ(stub.Count(), 0u);
  EXPECT_EQ(poster->KeptPacks(), 4);

  testsupport::TlsFront front(pki.good, stub.Port());
  poster->SetUrl(front.Url("https", "/up", "localhost"), platform::net::PeerScope::kAny);
  poster->OnTaskWork(*queue);
  EXPECT_EQ(poster->KeptPacks(), 0);
  EXPECT_EQ(stub.Count(), 4u);
  EXPECT_EQ(Numbers(stub.Got()[0].body), std::vector<int64_t>{0});
}

TEST_F(CachePosterTest, NoUrlDropsPacksUnsent) {
  poster->SetUrl("", platform::net::PeerScope::kAny);
  Queue(0, 3);
  poster->OnTaskWork(*queue);
  EXPECT_EQ(poster->KeptPacks(), 0);
  EXPECT_EQ(stub.Count(), 0u);
}

TEST_F(CachePosterTest, StatusTextShowsTheLastPostWithSecretsMasked) {
  stub.Script({{503, R"({"busy":1})"}});
  Queue(0, 1);
  poster->OnTaskWork(*queue);
  const std::string text = poster->StatusText(3, 2);
  const std::string head = "cache(raw):3\r\ncache(pack):1\r\n[";
  EXPECT_EQ(text.rfind(head, 0), 0u) << text;
  EXPECT_TRUE(text.ends_with("\r\ndrop(raw):2, drop(pack):0\r\n")) << text;
  EXPECT_NE(text.find(" (s)\r\ntime:"), std::string::npos) << text;
  EXPECT_NE(text.find(", url:" + stub.Url("/up?token=****") + "\r\n" + std::string(32, '=') + "\r\n" +
                      R"({"list":[{"n":0}]})" + "\r\n\r\n\r\n"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("Content-Type:[application/json]\r\n"), std::string::npos) << text;
  EXPECT_EQ(text.find("s3cret"), std::string::npos);
}

class CacheHttpCltPlugin : public ::testing::Test {
 protected:
  void SetUp() override {
    InitModules();
    Load(hubId, "core.subscriber");
  }
  void TearDown() override { Unload({plugId, hubId}); }

  AppLoggerScope app;
  HttpStub stub;
  const std::string plugId = Name("cache");
  const std::string hubId = Name("hub");
};

TEST_F(CacheHttpCltPlugin, RecordsFromChannelsAndTheInputReachTheEndpoint) {
  auto plug = std::make_shared<plgnet::PlgCacheHttpClt>();
  EXPECT_EQ(plug->SendKVs("t", {Variant("a"), Variant(1)}).Text(), "插件尚未进行初始化");

  const auto loaded = Load(plugId, "core.http.cache.clt",
                           R"({"url":")" + stub.Url("/up") + R"(","input-ex":{"id":")" + hubId +
                               R"(","topic":"rec"},"idle_sleep_interval_secs":0})");
  const auto cache = std::dynamic_pointer_cast<plgnet::PlgCacheHttpClt>(loaded);
  ASSERT_NE(cache, nullptr);
  EXPECT_EQ(cache->Queue()->IdleSleep(), 100 * utils::Millisecond);
  EXPECT_TRUE(cache->SendKVs("t", {Variant("a"), Variant(1)}).Ok());
  EXPECT_FALSE(cache->SendKVs("t", {Variant("a")}).Ok());
  SuperValue tree = Json(R"({"whole":true})");
  EXPECT_TRUE(cache->SendKVs("ignored", {Variant(tree)}).Ok());
  const auto hub = Find<utils::IGetSubscriber>(hubId)->GetSubscriber();
  hub->DispatchData("rec", {}, Variant(Json(R"({"from":"hub"})")), {});
  hub->DispatchData("rec", {}, Variant(std::string("text")), {});  // one value that is no tree
  EXPECT_EQ(app.Messages(plugId, "kv Pairs").back(), "kv Pairs 长度必须是双数");

  std::string posted;
  ASSERT_TRUE(Eventually([&] {
    posted.clear();
    for (const auto& r : stub.Got()) posted += r.body;
    return posted.find(R"({"from":"hub"})") != std::string::npos;
  })) << posted;
  EXPECT_NE(posted.find(R"({"topic":"t","a":1})"), std::string::npos) << posted;
  EXPECT_NE(posted.find(R"({"whole":true})"), std::string::npos) << posted;
  EXPECT_EQ(posted.find("text"), std::string::npos) << posted;

  platform::http::Request req;
  platform::http::ResponseRecorder w;
  cache->OnHttpStatus(*plgnet::NewPlgHttpRec(&w, &req));
  EXPECT_EQ(w.body().rfind("cache(raw):", 0), 0u) << w.body();

  Load(plugId, "core.http.cache.clt", R"({"maxcache":0,"idle_sleep_interval_secs":5})");
  EXPECT_EQ(cache->Queue()->IdleSleep(), 5 * utils::Second);
  EXPECT_EQ(cache->SendKVs("t", {Variant("a"), Variant(2)}).Text(), "队列超过堆积数量[0]！");

  cache->OnObjectNotify({}, 1, {});
  EXPECT_TRUE(cache->SendKVs("t", {Variant("a"), Variant(3)}).Ok());  // released: taken and dropped
  EXPECT_EQ(cache->InputEx(), nullptr);
  EXPECT_EQ(cache->OnObjectNotify({}, 2, Variant(1)).err.Text(), "非法的JSON配置");
}

}  // namespace
}  // namespace plugtest
