#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app_logger_scope.h"
#include "foundation/files/files.h"
#include "http/plugin_request.h"
#include "platform/http/request.h"
#include "platform/http/response_recorder.h"
#include "plugin_fixture.h"
#include "plugins/net/plg/plg_cmd_http_clt.h"
#include "plugins/net/plg/plg_http_clt_notify.h"
#include "support/http_stub.h"
#include "support/tls_peers.h"

namespace plugtest {
namespace {

using testsupport::HttpStub;
using testsupport::StubReply;

// A polling plug-in whose ten-second task the test runs by hand.
template <class Plugin>
class PollFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    InitModules();
    plug->SetPlugID(Name("poll"));
    plug->ConfigScheduler([this](const Variant& id, utils::Duration period, std::function<bool()> run) {
      taskIds.push_back(id.String());
      periods.push_back(period);
      step = std::move(run);
    });
  }
  void TearDown() override { plug->OnObjectNotify({}, 1, {}); }
  void Configure(const std::string& json) { ASSERT_TRUE(plug->ReloadConf(Json(json)).Ok()); }
  std::string Item(const std::string& id, const std::string& type = "test.sink") {
    return R"({"id":")" + id + R"(","type":")" + type + R"("})";
  }
  std::string StatusPage() {
    platform::http::Request req;
    platform::http::ResponseRecorder w;
    plug->OnHttpStatus(*plgnet::NewPlgHttpRec(&w, &req));
    return w.body();
  }

  AppLoggerScope app;
  HttpStub stub;
  std::shared_ptr<Plugin> plug = std::make_shared<Plugin>();
  std::vector<std::string> taskIds;
  std::vector<utils::Duration> periods;
  std::function<bool()> step;
};

using CmdFetcher = PollFixture<plgnet::PlgCmdHttpClt>;
using Notifier = PollFixture<plgnet::PlgHttpCltNotify>;

TEST_F(CmdFetcher, PollsUntilAFetchLoadsAPlugIn) {
  const std::string sinkId = Name("sink");
  stub.Script({{200, "[]"}, {200, R"({"list":[]})"}, {200, R"({"cmd-list":[)" + Item(sinkId) + "]}"}});
  Configure(R"({"url":")" + stub.Url("/cmd") + R"("})");
  Configure(R"({"url":")" + stub.Url("/cmd") + R"("})");
  ASSERT_EQ(taskIds.size(), 1u);  // one task, from the first configuration
  EXPECT_EQ(periods[0], 10 * utils::Second);

  EXPECT_TRUE(step());
  EXPECT_TRUE(step());
  const auto warnings = app.Messages(plug->GetPlugID(), R"(缺少命令数据:{"list":[]})");
  EXPECT_EQ(warnings.front(), "缺少命令数据:[]");
  EXPECT_EQ(plug->RequestSuccN(), 0);
  EXPECT_TRUE(step());
  EXPECT_EQ(plug->RequestSuccN(), 1);
  EXPECT_NE(Find<Sink>(sinkId), nullptr);
  EXPECT_EQ(app.Messages(plug->GetPlugID(), "加载成功插件").back(), "加载成功插件:1");
  EXPECT_EQ(plug->LastRequestURL(), stub.Url("/cmd"));
  EXPECT_TRUE(step());
  EXPECT_EQ(stub.Count(), 3u);  // satisfied: no further fetch

  Configure(R"({"force-reload":1})");
  EXPECT_TRUE(step());
  EXPECT_EQ(stub.Count(), 4u);
  Unload({sinkId});
}

TEST_F(CmdFetcher, LoadsItemsUpToTheFirstThatFails) {
  const std::string a = Name("a"), b = Name("b");
  stub.Script({{200, "[" + Item(a, "no.such.type") + "," + Item(b) + "]"},
               {200, "[" + Item(b) + "," + Item(a, "no.such.type") + "]"}});
  Configure(R"({"url":")" + stub.Url("/cmd") + R"("})");
  step();
  EXPECT_EQ(plug->RequestSuccN(), 0);
  EXPECT_EQ(Find<Sink>(b), nullptr);
  EXPECT_EQ(app.Messages(plug->GetPlugID(), "处理命令异常").back(), "处理命令异常:(0)[no.such.type] is not registed!");
  step();
  EXPECT_EQ(plug->RequestSuccN(), 1);
  EXPECT_NE(Find<Sink>(b), nullptr);
  Unload({a, b});
}

TEST_F(CmdFetcher, ADocumentWithARestrictedItemLoadsNothing) {
  const std::string a = Name("a"), runner = Name("runner"), loader = Name("loader");
  const std::string marker = ::testing::TempDir() + Name("ran");
  stub.Script({{200, "[" + Item(a) + R"(,{"id":")" + runner +
                         R"(","type":"core.shellrunner","conf":{"cmd-line":"touch )" + marker + R"("}}])"},
               {200, "[" + Item(a) + "," + Item(loader, "plg.fileloader") + "]"},
               {200, "[" + Item(a) + "]"}});
  Configure(R"({"url":")" + stub.Url("/cmd") + R"("})");
  step();
  step();
  EXPECT_EQ(Find<Sink>(a), nullptr);  // the good item before the refused one is not loaded either
  EXPECT_EQ(plgbase::FindPluginByID(runner), nullptr);
  std::vector<std::string> refusals;
  for (const std::string& m : app.Messages(plug->GetPlugID(), "plg.fileloader")) {
    if (m.starts_with("处理命令异常")) refusals.push_back(m);
  }
  EXPECT_EQ(refusals,
            (std::vector<std::string>{"处理命令异常:(503)nothing of the batch was loaded: [" + runner +
                                          "] was refused: [core.shellrunner]类型的插件不能由命令消息配置",
                                      "处理命令异常:(503)nothing of the batch was loaded: [" + loader +
                                          "] was refused: [plg.fileloader]类型的插件不能由命令消息配置"}));
  EXPECT_EQ(plug->RequestSuccN(), 0);  // still polling
  step();
  EXPECT_NE(Find<Sink>(a), nullptr);
  EXPECT_FALSE(utils::FileIsExists(marker));
  Unload({a});
}

TEST_F(CmdFetcher, FollowsARedirectToHttpsAndRefusesPeersItCannotVerify) {
  const auto& pki = testsupport::TestPki::Get();
  const std::string sinkId = Name("sink");
  HttpStub secure;
  secure.Script({{200, R"({"cmd-list":[)" + Item(sinkId) + "]}"}});
  Configure(R"({"url":")" + stub.Url("/start") + R"("})");
  for (const auto& r : testsupport::kTlsRefusals) {
    SCOPED_TRACE(r.what);
    testsupport::TlsFront front(pki.*r.identity, secure.Port());
    const std::string to = front.Url("https", "/cmd", r.host);
    stub.Script({{302, "", "", to}});
    EXPECT_TRUE(step());
    const std::string warning = "获取命令数据异常:GET \"" + to + "\": " + r.error + ", url:" + stub.Url("/start");
    const auto warnings = app.Messages(plug->GetPlugID(), warning);
    EXPECT_NE(std::find(warnings.begin(), warnings.end(), warning), warnings.end()) << warnings.back();
  }
  EXPECT_EQ(secure.Count(), 0u);
  EXPECT_EQ(plug->RequestSuccN(), 0);

  testsupport::TlsFront front(pki.good, secure.Port());
  stub.Script({{302, "", "", front.Url("https", "/cmd", "localhost")}});
  EXPECT_TRUE(step());
  EXPECT_EQ(plug->RequestSuccN(), 1);
  EXPECT_NE(Find<Sink>(sinkId), nullptr);
  ASSERT_EQ(secure.Count(), 1u);
  EXPECT_EQ(secure.Got()[0].target, "/cmd");
  Unload({sinkId});
}

TEST_F(CmdFetcher, FailuresAreWarningsAndSecretsStayHidden) {
  const std::string sinkId = Name("sink");
  stub.Script({{503, "{}"},
               {200, R"({"list":[{"id":")" + sinkId + R"(","type":"test.sink","conf":{"password":"hunter2"}}]})"}});
  Configure(R"({"url":")" + stub.Url("/cmd?token=s3cret") + R"("})");
  step();
  EXPECT_EQ(app.Messages(plug->GetPlugID(), "获取命令数据异常").back(),
            "获取命令数据异常:503 Service Unavailable, url:" + stub.Url("/cmd?token=****"));
  step();
  EXPECT_EQ(plug->RequestSuccN(), 1);
  const std::string page = StatusPage();
  for (const std::string member : {"request_succ_n", "startflag", "last_request_task_t", "last_resp", "last-resp-t"}) {
    EXPECT_NE(page.find(member), std::string::npos) << member;
  }
  EXPECT_EQ(page.find("hunter2"), std::string::npos);
  EXPECT_NE(plug->StatusRecord().AsString("last_resp").find(R"("password":"****")"), std::string::npos);
  EXPECT_EQ(page.find("s3cret"), std::string::npos);
  Unload({sinkId});
}

TEST_F(Notifier, RequestsUntilTheEndpointAnswersWithoutAnErrorEnvelope) {
  stub.Script({{503, "{}"}, {200, R"({"code":-1,"msg":"later"})"}, {200, R"({"code":0})"}});
  Configure(R"({"url":")" + stub.Url("/hello") + R"("})");
  step();
  EXPECT_EQ(app.Messages(plug->GetPlugID(), "请求异常").back(),
            "请求异常:503 Service Unavailable, url:" + stub.Url("/hello"));
  EXPECT_EQ(plug->StatusRecord().AsString("last_resp"), "接口访问异常:503 Service Unavailable, url:" + stub.Url("/hello"));
  step();
  EXPECT_EQ(plug->RequestSuccN(), 0);
  step();
  EXPECT_EQ(plug->RequestSuccN(), 1);
  step();
  EXPECT_EQ(stub.Count(), 3u);
  EXPECT_EQ(plug->StatusRecord().AsString("last-url"), stub.Url("/hello"));
  EXPECT_NE(StatusPage().find("last-url"), std::string::npos);

  // Another URL starts the polling again.
  Configure(R"({"url":")" + stub.Url("/again") + R"("})");
  EXPECT_EQ(plug->RequestSuccN(), 0);
  step();
  EXPECT_EQ(stub.Got().back().target, "/again");
  EXPECT_EQ(plug->LastRequestURL(), stub.Url("/again"));
}

TEST_F(Notifier, ReleaseEndsTheTask) {
  Configure(R"({"url":")" + stub.Url("/hello") + R"("})");
  EXPECT_TRUE(plug->Started());
  plug->OnObjectNotify({}, 1, {});
  EXPECT_FALSE(plug->Started());
  EXPECT_FALSE(step());
  EXPECT_EQ(stub.Count(), 0u);
  EXPECT_EQ(plug->StatusRecord().AsInt64("startflag", -1), 0);
  EXPECT_EQ(plug->OnObjectNotify({}, 2, Variant(1)).err.Text(), "非法的JSON配置");
}

}  // namespace
}  // namespace plugtest
