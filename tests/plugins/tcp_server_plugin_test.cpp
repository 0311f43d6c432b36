#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "host/host_fixture.h"
#include "http/plugin_request.h"
#include "platform/http/request.h"
#include "platform/http/response_recorder.h"
#include "plugin_fixture.h"
#include "plugins/net/plg/plg_net_tcp_svr.h"

namespace plugtest {
namespace {

using plgnet::PlgNetTCPSvr;
using tcptest::Peer;
using testsupport::Eventually;

class TcpServerPlugin : public ::testing::Test {
 protected:
  void SetUp() override {
    InitModules();
    Load(sinkId, "test.sink");
  }
  void TearDown() override { Unload({svrId, sinkId, Name("hub")}); }
  // The server plug-in loaded under type with conf; its listening port.
  uint16_t Start(const std::string& type, const std::string& extra = "") {
    Load(svrId, type,
         R"({"addr":"127.0.0.1:0","output":{"id":")" + sinkId + R"(","topic":"up"})" + extra + "}");
    plug = Find<PlgNetTCPSvr>(svrId);
    EXPECT_NE(plug, nullptr);
    if (plug == nullptr) return 0;
    EXPECT_TRUE(Eventually([&] { return plug->Server()->GetListenPort() != 0; }));
    return plug->Server()->GetListenPort();
  }
  std::unique_ptr<Peer> Connect(uint16_t port, uint32_t online) {
    auto peer = std::make_unique<Peer>(Peer::Dial(port));
    EXPECT_TRUE(Eventually([&] { return plug->Server()->GetOnlineCnt() == online; }));
    return peer;
  }
  platform::http::ResponseRecorder Status(const std::string& query) { return StatusReply(*plug, query); }

  const std::string svrId = Name("svr");
  const std::string sinkId = Name("sink");
  std::shared_ptr<PlgNetTCPSvr> plug;
};

TEST_F(TcpServerPlugin, RelaysClientBytesToTheOutputAndBuffersToEveryClient) {
  const uint16_t port = Start("net.tcpsvr");
  auto a = Connect(port, 1);
  auto b = Connect(port, 2);
  ASSERT_TRUE(a->Send("from a"));
  const auto sink = Find<Sink>(sinkId);
  ASSERT_TRUE(Eventually([&] { return sink->Bytes() == "from a"; })) << sink->Bytes();
  const Message m = sink->Got().front();
  EXPECT_EQ(m.topic, "up");
  EXPECT_NE(std::dynamic_pointer_cast<zuknet::TcpServerClientConnection>(*m.sender.Get<utils::ObjectRef>()),
            nullptr);

  EXPECT_TRUE(plug->DispatchData("any", {}, Variant(BytesOf("rtcm-1")), {}).Ok());
  EXPECT_TRUE(plug->DispatchData("any", {}, Variant(std::string("a JSON text, not bytes")), {}).Ok());
  EXPECT_TRUE(plug->DispatchData("any", {}, Variant(BytesOf("rtcm-2")), {}).Ok());
  const utils::Bytes shared = BytesOf("|shared");
  EXPECT_TRUE(plug->DispatchSharedBytes("any", {}, utils::SharedBytes::CopyOf(shared), {}).Ok());
  EXPECT_EQ(a->ReadN(19), "rtcm-1rtcm-2|shared");
  EXPECT_EQ(b->ReadN(19), "rtcm-1rtcm-2|shared");
  EXPECT_EQ(plug->RecvSize(), 19);
}

// Bytes published on the input topic reach the clients, through a shared subscriber hub.
TEST_F(TcpServerPlugin, InputSubscriptionFeedsTheClients) {
  const std::string hubId = Name("hub");
  Load(hubId, "core.subscriber");
  const uint16_t port = Start("comm.tcpsvr", R"(,"input":{"id":")" + hubId + R"(","topic":"rtcm"})");
  auto a = Connect(port, 1);
  const auto hub = Find<utils::IGetSubscriber>(hubId)->GetSubscriber();
  hub->DispatchData("rtcm", {}, Variant(BytesOf("corrections")), {});
  EXPECT_EQ(a->ReadN(11), "corrections");
}

TEST_F(TcpServerPlugin, ConfigurationKeys) {
  Start("net.tcpsvr", R"(,"monitor-flag":0,"maxonline":2)");
  const auto server = plug->Server();
  EXPECT_EQ(server->GetMonitorFlag(), 0);
  EXPECT_EQ(server->GetMaxOnline(), 2u);
  const std::string addr = server->GetAddr();
  Load(svrId, "net.tcpsvr", R"({"addr":""})");  // no "monitor-flag": back to 1; "" keeps the address
  EXPECT_EQ(server->GetMonitorFlag(), 1);
  EXPECT_EQ(server->GetMaxOnline(), 2u);
  EXPECT_EQ(server->GetAddr(), addr);
  EXPECT_TRUE(server->GetActive());
  EXPECT_EQ(plug->Server(), server);
}

// An address that cannot be listened on is logged under the plug-in's id, not passed over.
TEST_F(TcpServerPlugin, AFailedListenIsLoggedAsAWarning) {
  const auto log = hosttest::RecordingLogger::Install();
  tcptest::Listener taken;
  ASSERT_TRUE(taken.ok());
  const std::string other = Name("svr2");
  for (const std::string& addr : {taken.addr(), std::string("999.1.1.1:99999")}) {
    SCOPED_TRACE(addr);
    Load(other, "net.tcpsvr", R"({"addr":")" + addr + R"("})");
    EXPECT_TRUE(Eventually([&] {
      for (const hosttest::LogLine& line : log->Lines()) {
        if (line.type == other && line.level == "warn" && line.text.rfind("[" + addr + "]侦听失败:", 0) == 0) return true;
      }
      return false;
    }));
    Unload({other});
  }
  log->Uninstall();
}

// Releasing or re-typing the plug-in closes its clients and frees its port.
TEST_F(TcpServerPlugin, ReleaseAndRetypeCloseClientsAndFreeThePort) {
  for (const char* next : {"release", "core.subscriber"}) {
    SCOPED_TRACE(next);
    const uint16_t port = Start("net.tcpsvr");
    auto client = Connect(port, 1);
    const auto server = plug->Server();
    if (std::string(next) == "release") {
      EXPECT_TRUE(plug->OnObjectNotify({}, 1, {}).err.Ok());
    } else {
      Load(svrId, next);
    }
    EXPECT_TRUE(client->SeesEnd());
    EXPECT_FALSE(server->GetActive());
    EXPECT_EQ(server->GetOnlineCnt(), 0u);
    tcptest::Listener again(port);
    EXPECT_TRUE(again.ok()) << "port " << port << " still bound";
    EXPECT_EQ(plug->Server(), nullptr);
    EXPECT_TRUE(plug->DispatchData("any", {}, Variant(BytesOf("late")), {}).Ok());
    EXPECT_EQ(plug->RecvSize(), 0);
    Unload({svrId});
  }
}

TEST_F(TcpServerPlugin, PublishesItsStatusRecord) {
  const uint16_t port =
      Start("net.tcpsvr", R"(,"status-o":{"id":")" + sinkId + R"(","topic":"st","interval":1})");
  auto a = Connect(port, 1);
  const auto sink = Find<Sink>(sinkId);
  const SuperValue record = AwaitRecord(*sink, "st");
  ASSERT_TRUE(record);
  EXPECT_EQ(record.AsString("plugid"), svrId);
  EXPECT_EQ(record.AsInt("online"), 1);
}

TEST_F(TcpServerPlugin, RefusesANotifyConfigurationThatIsNoValueTree) {
  Start("net.tcpsvr");
  EXPECT_EQ(plug->OnObjectNotify({}, 2, Variant(std::string("{}"))).err.Text(), "非法的JSON配置");
  EXPECT_TRUE(plug->OnObjectNotify({}, 2, Json(R"({"maxonline":5})")).err.Ok());
  EXPECT_EQ(plug->Server()->GetMaxOnline(), 5u);
}

TEST_F(TcpServerPlugin, StatusPages) {
  const uint16_t port = Start("net.tcpsvr", R"(,"monitor-flag":0)");
  const auto none = Status("action=1");
  EXPECT_EQ(none.status(), 503);
  EXPECT_EQ(none.body(), "503 none connection!\n");
  EXPECT_EQ(plug->Server()->GetMonitorFlag(), 1);  // the table turns the statistics on

  auto a = Connect(port, 1);
  auto b = Connect(port, 2);
  std::vector<std::string> addrs;
  plug->Server()->RangeOnlineList([&](const auto& c) { return addrs.push_back(c->GetRemoteAddr()), true; });
  const auto table = Status("action=1");
  EXPECT_EQ(table.status(), 200);
  for (const char* caption : {"连接地址", "接收统计", "发送统计", "连接时间", "交互延迟(s)", "信息"}) {
    EXPECT_NE(table.body().find(caption), std::string::npos) << caption;
  }
  const size_t first = table.body().find(addrs[0]), second = table.body().find(addrs[1]);
  EXPECT_NE(first, std::string::npos);
  EXPECT_NE(second, std::string::npos);
  EXPECT_LT(first, second);  // rows in handle order

  const auto record = Status("");
  EXPECT_EQ(record.status(), 200);
  // The members in their order, the one the page adds last.
  size_t at = 0;
  for (const std::string member :
       {"plugid", "uuid", "input-size", "addr", "online", "maxonline", "active", "input-ex", "listen-err"}) {
    at = record.body().find(member, at);
    EXPECT_NE(at, std::string::npos) << member;
  }
  EXPECT_NE(record.body().find(svrId), std::string::npos);
}

}  // namespace
}  // namespace plugtest
