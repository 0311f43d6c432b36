#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "host/facts/build_info.h"
#include "http/plugin_request.h"
#include "platform/http/request.h"
#include "platform/http/response_recorder.h"
#include "plugin_fixture.h"
#include "plugins/net/nmea.h"
#include "plugins/net/proj/proj_tcp_client_plug.h"

namespace plugtest {
namespace {

using net::ProjTcpClientPlug;
using tcptest::Listener;
using tcptest::Peer;
using testsupport::Eventually;

constexpr char kGGA[] = "$GPGGA,123519,4807.038,N,01131.000,E,1,08,0.9,545.4,M,46.9,M,,*47";

// A client plug-in created by hand (so that the sentence task can be driven by the test) and
// then loaded into the registry, with a caster stand-in, a sink for its output and a hub for
// its input.
class TcpClientPlugin : public ::testing::Test {
 protected:
  void SetUp() override {
    InitModules();
    Load(sinkId, "test.sink");
    Load(hubId, "core.subscriber");
    plug = std::make_shared<ProjTcpClientPlug>();
    plug->SetPlugID(cltId);
    plug->ConfigNmeaScheduler([this](const Variant& id, utils::Duration period, std::function<bool()> run) {
      std::lock_guard lock(mu);
      tasks.push_back({id.String(), period, std::move(run)});
    });
  }
  void TearDown() override {
    plug->OnObjectNotify({}, 1, {});
    Unload({sinkId, hubId});
  }

  utils::Error Configure(const std::string& json) { return plug->ReloadConf(Json(json)); }
  std::string Conf(const std::string& extra = "") {
    return R"({"remoteaddr":")" + caster.addr() + R"(","output":")" + sinkId + R"(","input":{"id":")" +
           hubId + R"(","topic":"uplink"})" + extra + "}";
  }
  // One run of the sentence task, as the wheel would make it; whether the task goes on.
  bool RunTask() {
    std::function<bool()> run;
    {
      std::lock_guard lock(mu);
      run = tasks.at(0).run;
    }
    return run();
  }

  struct Task {
    std::string id;
    utils::Duration period;
    std::function<bool()> run;
  };
  const std::string cltId = Name("clt");
  const std::string sinkId = Name("sink");
  const std::string hubId = Name("hub");
  Listener caster;
  std::shared_ptr<ProjTcpClientPlug> plug;
  std::mutex mu;
  std::vector<Task> tasks;
};

TEST_F(TcpClientPlugin, RelaysCasterBytesToTheOutputAndInputBytesToTheCaster) {
  EXPECT_TRUE(Configure(Conf()).Ok());
  Peer peer(caster.Accept());
  ASSERT_TRUE(peer.valid());
  ASSERT_TRUE(Eventually([&] { return plug->Client()->Connected(); }));
  // The count goes up in the connect callback, just after the client says it is connected.
  EXPECT_TRUE(Eventually([&] { return plug->ConnN() == 1; })) << plug->ConnN();
  ASSERT_TRUE(peer.Send("RTCM3 frames"));
  const auto sink = Find<Sink>(sinkId);
  ASSERT_TRUE(Eventually([&] { return sink->Bytes() == "RTCM3 frames"; })) << sink->Bytes();
  const auto hub = Find<utils::IGetSubscriber>(hubId)->GetSubscriber();
  hub->DispatchData("uplink", {}, Variant(BytesOf("from a receiver")), {});
  hub->DispatchData("uplink", {}, Variant(std::string("not bytes")), {});
  hub->DispatchData("uplink", {}, Variant(BytesOf("|and more")), {});
  EXPECT_EQ(peer.ReadN(24), "from a receiver|and more");
}

TEST_F(TcpClientPlugin, AnotherAddressReconnectsWithTheReason) {
  EXPECT_TRUE(Configure(Conf()).Ok());
  Peer first(caster.Accept());
  ASSERT_TRUE(Eventually([&] { return plug->Client()->Connected(); }));
  EXPECT_EQ(Configure(Conf()), utils::UnChangedErr());
  Listener other;
  EXPECT_TRUE(Configure(R"({"remoteaddr":")" + other.addr() + R"("})").Ok());
  EXPECT_TRUE(first.SeesEnd());
  Peer second(other.Accept());
  EXPECT_TRUE(second.valid());
  ASSERT_TRUE(Eventually([&] { return plug->ConnN() == 2; }));
  const std::string lastDis = plug->LastDis();
  EXPECT_EQ(lastDis.front(), '[');
  EXPECT_EQ(lastDis.substr(lastDis.size() - std::string("]配置改变").size()), "]配置改变");
}

TEST_F(TcpClientPlugin, SendsTheSentenceWithTheCurrentUTCTimeEveryTenSeconds) {
  EXPECT_TRUE(
      Configure(Conf(R"(,"nmea":"$GPGGA,000000.00,4807.038,N,01131.000,E,1,08,0.9,545.4,M,46.9,M,,*00")"))
          .Ok());
  Peer peer(caster.Accept());
  ASSERT_TRUE(Eventually([&] { return plug->Client()->Connected(); }));
  {
    std::lock_guard lock(mu);
    ASSERT_EQ(tasks.size(), 1u);
    EXPECT_EQ(tasks[0].id, cltId + "_nmea_task");
    EXPECT_EQ(tasks[0].period, std::chrono::seconds(10));
  }
  const utils::Time before = utils::Time::Now();
  EXPECT_TRUE(RunTask());
  const std::string line = peer.ReadN(std::string(kGGA).size() + 2);
  ASSERT_EQ(line.substr(line.size() - 2), "\r\n");
  gis::NMEA sent;
  ASSERT_EQ(sent.ParseText(line), 0) << line;
  EXPECT_TRUE(sent.IsOK) << line;
  EXPECT_EQ(sent.B, "4807.038");
  gis::NMEA expected;
  expected.UpdateUTCTime(before);
  gis::NMEA later;
  later.UpdateUTCTime(utils::Time::Now());
  EXPECT_TRUE(sent.UTCStr == expected.UTCStr || sent.UTCStr == later.UTCStr) << sent.UTCStr;

  // A second sentence adds no task; the next run sends it. A text that is no sentence goes as it is.
  EXPECT_EQ(Configure(R"({"nmea":"hello caster"})"), utils::UnChangedErr());
  {
    std::lock_guard lock(mu);
    EXPECT_EQ(tasks.size(), 1u);
  }
  EXPECT_TRUE(RunTask());
  EXPECT_EQ(peer.ReadN(12), "hello caster");
}

TEST_F(TcpClientPlugin, StatusRecordAndPage) {
  EXPECT_TRUE(Configure(Conf(R"(,"status_o":{"id":")" + sinkId + R"(","topic":"st","interval":1})")).Ok());
  Peer peer(caster.Accept());
  const auto sink = Find<Sink>(sinkId);
  const SuperValue record = AwaitRecord(*sink, "st");
  ASSERT_TRUE(record);
  EXPECT_EQ(record.AsString("plugid"), cltId);
  EXPECT_TRUE(record.Exists("uuid"));
  EXPECT_EQ(record.AsString("build-time"), plgbase::BuildTime());
  EXPECT_TRUE(record.Exists("runsecs"));

  platform::http::Request req;
  platform::http::ResponseRecorder w;
  plug->OnHttpStatus(*plgnet::NewPlgHttpRec(&w, &req));
  for (const std::string member : {"plugid", "uuid", "remote-addr", "recv-monitor", "conn-n", "lastdis"}) {
    EXPECT_NE(w.body().find(member), std::string::npos) << member;
  }
  EXPECT_NE(w.body().find(caster.addr()), std::string::npos);
}

// Releasing the plug-in closes its connection for good and ends its tasks.
TEST_F(TcpClientPlugin, ReleaseClosesTheConnectionAndEndsTheTask) {
  EXPECT_TRUE(Configure(Conf(R"(,"nmea":")" + std::string(kGGA) + R"(")")).Ok());
  Peer peer(caster.Accept());
  ASSERT_TRUE(Eventually([&] { return plug->Client()->Connected(); }));
  const auto client = plug->Client();
  EXPECT_TRUE(plug->OnObjectNotify({}, 1, {}).err.Ok());
  EXPECT_TRUE(peer.SeesEnd());
  EXPECT_FALSE(client->Active());
  EXPECT_EQ(plug->Client(), nullptr);
  EXPECT_FALSE(RunTask());
  EXPECT_EQ(caster.Accept(1500), -1);  // no reconnect
  EXPECT_EQ(plug->OnObjectNotify({}, 2, Variant(std::string("{}"))).err.Text(), "非法的JSON配置");
}

TEST_F(TcpClientPlugin, InputBytesWhileDisconnectedAreDropped) {
  uint16_t port;
  {
    Listener probe;
    port = probe.port();
  }
  EXPECT_TRUE(Configure(R"({"remoteaddr":"127.0.0.1:)" + std::to_string(port) + R"(","input":{"id":")" +
                        hubId + R"(","topic":"uplink"}})")
                  .Ok());
  const auto hub = Find<utils::IGetSubscriber>(hubId)->GetSubscriber();
  hub->DispatchData("uplink", {}, Variant(BytesOf("lost")), {});
  ASSERT_TRUE(Eventually([&] { return hub->Monitor_Exec->CurrN.load() >= 1; }));  // handed to the plug-in
  Listener late(port);
  ASSERT_TRUE(late.ok());
  Peer peer(late.Accept());
  ASSERT_TRUE(Eventually([&] { return plug->Client()->Connected(); }));
  hub->DispatchData("uplink", {}, Variant(BytesOf("kept")), {});
  EXPECT_EQ(peer.ReadN(4), "kept");
}

}  // namespace
}  // namespace plugtest
