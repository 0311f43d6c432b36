#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "app_logger_scope.h"
#include "host/facts/app_identity.h"
#include "plugin_fixture.h"
#include "plugins/core/logger_net_plugin.h"
#include "plugins/core/net_log_shipper.h"
#include "support/http_stub.h"
#include "support/tcp_peers.h"
#include "support/tls_peers.h"

namespace plugtest {
namespace {

using testsupport::Eventually;
using testsupport::HttpStub;
using testsupport::StubReply;

constexpr int64_t kNewYear2021 = 1609459200;  // 2021-01-01 00:00:00 UTC

utils::LogRecordRef Record(const std::string& type, const std::string& msg) {
  auto rec = std::make_shared<utils::LogRecord>();
  rec->Level = utils::kLogWarn;
  rec->Created = utils::Time::FromUnix(kNewYear2021, 0, utils::Zone::UTC());
  rec->Source = "radio.cpp:12";
  rec->Typestr = type;
  rec->Msg = msg;
  return rec;
}

utils::QueueTaskRef QueueOf(int n) {
  auto queue = utils::NewQueueTaskFunc();
  for (int i = 0; i < n; ++i) EXPECT_TRUE(queue->Push(Record("t", "m" + std::to_string(i))).Ok());
  return queue;
}

size_t Lines(const std::string& text) {
  size_t n = 0;
  for (size_t at = text.find("\r\n"); at != std::string::npos; at = text.find("\r\n", at + 2)) ++n;
  return n;
}

TEST(NetLogShipper, BatchesHoldTenRecordsInQueueOrder) {
  HttpStub stub;
  plugins::NetLogShipper shipper;
  shipper.Configure(stub.Url("/log"), "");
  const auto queue = QueueOf(11);
  EXPECT_TRUE(shipper.PostBatch(*queue));
  EXPECT_TRUE(shipper.PostBatch(*queue));
  EXPECT_FALSE(shipper.PostBatch(*queue));  // nothing left: nothing sent
  const auto got = stub.Got();
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(Lines(got[0].body), 10u);
  EXPECT_EQ(got[0].body.rfind("5FEE6600,t,WARN,radio.cpp:12,m0\r\n", 0), 0u);
  EXPECT_EQ(got[1].body, "5FEE6600,t,WARN,radio.cpp:12,m10\r\n");
  EXPECT_EQ(got[0].content_type, "application/text");
}

TEST(NetLogShipper, JsonOnlyForTheExactLowerCaseText) {
  HttpStub stub;
  plugins::NetLogShipper shipper;
  shipper.Configure(stub.Url("/log"), "json");
  auto queue = utils::NewQueueTaskFunc();
  ASSERT_TRUE(queue->Push(Record("STATE", "a\"b\nc")).Ok());
  EXPECT_TRUE(shipper.PostBatch(*queue));
  shipper.Configure(stub.Url("/log"), "JSON");
  ASSERT_TRUE(queue->Push(Record("STATE", "a\"b\nc")).Ok());
  EXPECT_TRUE(shipper.PostBatch(*queue));
  const auto got = stub.Got();
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0].content_type, "application/json");
  EXPECT_EQ(got[0].body, R"({"list":[{"t":1609459200,"type":"STATE","lvl":"WARN","src":"radio.cpp:12","msg":"a\"b\nc"}]})");
  EXPECT_EQ(got[1].content_type, "application/text");
  EXPECT_EQ(got[1].body, "5FEE6600,STATE,WARN,radio.cpp:12,a\\\"b\\nc\r\n");
}

TEST(NetLogShipper, TriesTenTimesWithGrowingPausesThenReportsOnStandardError) {
  HttpStub stub;
  stub.Script({{500, "down"}});
  plugins::NetLogShipper shipper;
  const std::string url = stub.Url("/log?token=s3cret");
  shipper.Configure(url, "");
  std::vector<int64_t> pauses;
  shipper.ConfigPause([&](utils::Duration d) { pauses.push_back(d / utils::Second); });
  const auto queue = QueueOf(1);
  testing::internal::CaptureStderr();
  EXPECT_FALSE(shipper.PostBatch(*queue));
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(stub.Count(), 10u);
  EXPECT_EQ(pauses, (std::vector<int64_t>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9}));
  EXPECT_EQ(err, "提交网络(" + stub.Url("/log?token=****") + ")日志(33 B)异常:500 Internal Server Error\n");
}

TEST(NetLogShipper, ShipsOverHttpsAndCountsAnUnverifiedPeerAsAFailedAttempt) {
  const auto& pki = testsupport::TestPki::Get();
  HttpStub stub;
  plugins::NetLogShipper shipper;
  shipper.ConfigPause([](utils::Duration) {});
  for (const auto& r : testsupport::kTlsRefusals) {
    SCOPED_TRACE(r.what);
    testsupport::TlsFront front(pki.*r.identity, stub.Port());
    const std::string url = front.Url("https", "/log", r.host);
    shipper.Configure(url, "");
    testing::internal::CaptureStderr();
    EXPECT_FALSE(shipper.PostBatch(*QueueOf(1)));
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "提交网络(" + url + ")日志(33 B)异常:POST \"" + url + "\": " + r.error + "\n");
    EXPECT_EQ(front.Handshakes(), 0);
  }
  EXPECT_EQ(stub.Count(), 0u);

  testsupport::TlsFront front(pki.good, stub.Port());
  shipper.Configure(front.Url("https", "/log", "localhost"), "");
  EXPECT_TRUE(shipper.PostBatch(*QueueOf(1)));
  ASSERT_EQ(stub.Count(), 1u);
  EXPECT_EQ(stub.Got()[0].body, "5FEE6600,t,WARN,radio.cpp:12,m0\r\n");
}

class LoggerNetPlugin : public ::testing::Test {
 protected:
  void SetUp() override {
    InitModules();
    plug->ConfigPause([](utils::Duration) {});
  }
  AppLoggerScope app;
  HttpStub stub;
  std::shared_ptr<core::loggerNet> plug = std::make_shared<core::loggerNet>();
};

TEST_F(LoggerNetPlugin, ShipsTheAdmittedRecordsOfTheApplicationLogger) {
  plug->ConfigIdleSleep(20 * utils::Millisecond);
  ASSERT_TRUE(plug->ReloadConf(Json(R"({"url":")" + stub.Url("/log/$appuuid$") + R"(","loglvl":"WARNING"})")).Ok());
  EXPECT_TRUE(app.logger->listener.Exists(plug->Writer()));
  utils::AppLog()->InfoTypef("radio", "quiet");
  utils::AppLog()->WarnTypef("radio", "loud");
  ASSERT_TRUE(Eventually([&] { return stub.Count() > 0; }));
  const auto got = stub.Got()[0];
  EXPECT_EQ(got.target, "/log/" + PrjConf::AppUUID());
  EXPECT_FALSE(PrjConf::AppUUID().empty());
  EXPECT_NE(got.body.find(",radio,WARN,"), std::string::npos) << got.body;
  EXPECT_EQ(got.body.find("quiet"), std::string::npos) << got.body;
  EXPECT_EQ(got.body.substr(got.body.size() - 7), ",loud\r\n");

  ASSERT_TRUE(plug->ReloadConf(Json(R"({"url":")" + stub.Url("/log") + R"(","loglvl":"ERROR","loglvlOp":"="})")).Ok());
  EXPECT_EQ(app.Messages("STATE", "url:").back(), "修改日志配置(= EROR) url:" + stub.Url("/log"));
  plug->OnObjectNotify({}, 1, {});
  EXPECT_EQ(plug->Writer(), nullptr);
  EXPECT_EQ(app.logger->listener.Count(), 1);
}

TEST_F(LoggerNetPlugin, ReleaseSendsWhatIsQueuedAndCountsWhatCannotBeSent) {
  plug->ConfigIdleSleep(3600 * utils::Second);  // the worker sleeps: records stay queued
  ASSERT_TRUE(plug->ReloadConf(Json(R"({"url":")" + stub.Url("/log") + R"("})")).Ok());
  ASSERT_TRUE(Eventually([&] { return plug->Shipper().Passes() == 1; }));  // the worker's first pass
  for (int i = 0; i < 3; ++i) utils::AppLog()->WarnTypef("radio", "queued %d", i);
  ASSERT_TRUE(Eventually([&] { return plug->Writer()->cacheQueue->Count() == 3; }));
  plug->OnObjectNotify({}, 1, {});
  ASSERT_EQ(stub.Count(), 1u);
  EXPECT_EQ(Lines(stub.Got()[0].body), 3u);

  const std::string dead = "http://127.0.0.1:" + std::to_string(tcptest::FreePort()) + "/log";
  auto down = std::make_shared<core::loggerNet>();
  down->ConfigIdleSleep(3600 * utils::Second);
  ASSERT_TRUE(down->ReloadConf(Json(R"({"url":")" + dead + R"("})")).Ok());
  ASSERT_TRUE(Eventually([&] { return down->Shipper().Passes() == 1; }));
  for (int i = 0; i < 12; ++i) utils::AppLog()->WarnTypef("radio", "lost %d", i);
  ASSERT_TRUE(Eventually([&] { return down->Writer()->cacheQueue->Count() == 12; }));
  testing::internal::CaptureStderr();
  down->OnObjectNotify({}, 1, {});
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(err.rfind("提交网络(" + dead + ")日志(", 0), 0u) << err;
  EXPECT_NE(err.find("\n提交网络(" + dead + ")日志丢弃2条\n"), std::string::npos) << err;
}

TEST(LoggerNetPluginSetUp, RefusesALoggerThatTakesNoWriters) {
  const auto previous = utils::SetAppLog(std::make_shared<utils::DefaultLogger>());
  core::loggerNet plug;
  EXPECT_EQ(plug.ReloadConf(Json(R"({"url":"http://127.0.0.1:1/"})")).Text(), "log 非SafeLogger不能进行该日志的创建");
  EXPECT_TRUE(plug.OnObjectNotify({}, 2, Variant(int64_t{5})).err.Ok());
  utils::SetAppLog(previous);
}

}  // namespace
}  // namespace plugtest
