#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "host/host_fixture.h"
#include "plugin_fixture.h"
#include "plugins/net/proj/proj_proxy_tcp_plugin.h"

namespace plugtest {
namespace {

using net::ProjProxyTcpPlugin;
using tcptest::Listener;
using tcptest::Peer;
using testsupport::Eventually;

// Sends up from the client and down from the server; true when each arrived whole.
bool Exchange(Peer& client, Peer& server, const std::string& up, const std::string& down) {
  return client.Send(up) && server.ReadN(up.size()) == up && server.Send(down) &&
         client.ReadN(down.size()) == down;
}

// A forwarder plug-in loaded through the host's load path, with a backend listener and a
// logger that records every line.
class ProxyTcpPlugin : public ::testing::Test {
 protected:
  void SetUp() override {
    InitModules();
    log = hosttest::RecordingLogger::Install();
  }
  void TearDown() override {
    Unload({proxyId, sinkId});
    log->Uninstall();
  }

  // Loads the plug-in forwarding from an ephemeral port to the backend; the listening port.
  uint16_t Start(const std::string& extra = "") {
    plug = std::dynamic_pointer_cast<ProjProxyTcpPlugin>(
        Load(proxyId, "comm.proxy.tcp",
             R"({"frontend":"127.0.0.1:0","backend":")" + backend.addr() + "\"" + extra + "}"));
    EXPECT_NE(plug, nullptr);
    if (plug == nullptr) return 0;
    EXPECT_TRUE(Eventually([&] { return plug->Proxy()->GetListenPort() != 0; }));
    return plug->Proxy()->GetListenPort();
  }
  // Lines logged under the plug-in's id.
  std::vector<std::string> Logged() const {
    std::vector<std::string> out;
    for (const hosttest::LogLine& line : log->Lines()) {
      if (line.type == proxyId) out.push_back(line.text);
    }
    return out;
  }

  const std::string proxyId = Name("proxy");
  const std::string sinkId = Name("sink");
  Listener backend;
  std::shared_ptr<hosttest::RecordingLogger> log;
  std::shared_ptr<ProjProxyTcpPlugin> plug;
};

TEST_F(ProxyTcpPlugin, WithLogflagOneEveryForwardedReadIsLoggedAsHex) {
  const uint16_t port = Start(R"(,"logflag":1)");
  Peer client(Peer::Dial(port));
  Peer server(backend.Accept());
  ASSERT_TRUE(Exchange(client, server, "\x01\xAB", "\x02"));
  const std::string from = "127.0.0.1:" + std::to_string(tcptest::PortOf(client.fd()));
  const std::vector<std::string> expected = {
      "[127.0.0.1:0]侦听成功!",
      "[" + from + "]->[" + backend.addr() + "]:01AB",
      "[" + from + "]<-[" + backend.addr() + "]:02",
  };
  EXPECT_EQ(Logged(), expected);
}

TEST_F(ProxyTcpPlugin, WithLogflagZeroNothingIsLogged) {
  const uint16_t port = Start(R"(,"logflag":0)");
  Peer client(Peer::Dial(port));
  Peer server(backend.Accept());
  ASSERT_TRUE(Exchange(client, server, "up", "down"));
  EXPECT_TRUE(Logged().empty());
  // Switched on at run time, the next read is logged.
  Load(proxyId, "comm.proxy.tcp", R"({"logflag":1})");
  ASSERT_TRUE(client.Send("\xFF"));
  EXPECT_EQ(server.ReadN(1), "\xFF");
  ASSERT_EQ(Logged().size(), 1u);
  EXPECT_EQ(Logged()[0].substr(Logged()[0].size() - 3), ":FF");
}

// A frontend that cannot be listened on is logged whatever "logflag" says, once while the same
// cause repeats at each retry (every 10 s), and not a second time as a link failure.
TEST_F(ProxyTcpPlugin, AFailedListenIsLoggedOnceAsAWarning) {
  const std::string taken = backend.addr();
  plug = std::dynamic_pointer_cast<ProjProxyTcpPlugin>(
      Load(proxyId, "comm.proxy.tcp", R"({"frontend":")" + taken + R"(","backend":")" + taken + R"("})"));
  ASSERT_NE(plug, nullptr);
  const auto warned = [&] {
    int n = 0;
    for (const hosttest::LogLine& line : log->Lines()) {
      if (line.type == proxyId && line.level == "warn" && line.text.rfind("[" + taken + "]侦听失败:", 0) == 0) ++n;
    }
    return n;
  };
  const auto warnings = [&] {
    int n = 0;
    for (const hosttest::LogLine& line : log->Lines()) n += line.type == proxyId && line.level == "warn";
    return n;
  };
  EXPECT_TRUE(Eventually([&] { return warned() == 1; }));
  // The retry has failed the same way and its hooks have returned.
  ASSERT_TRUE(Eventually([&] { return plug->Proxy()->ListenFailures() >= 2; }));
  EXPECT_EQ(warned(), 1);
  EXPECT_EQ(warnings(), 1);
}

// Clients whose backend cannot be reached are closed; the failure is logged, not once per
// client: a peer that connects over and over must not write a line each time.
TEST_F(ProxyTcpPlugin, AnUnreachableBackendIsLoggedOnceForAPeerThatConnectsOverAndOver) {
  const uint16_t closed = tcptest::FreePort();
  plug = std::dynamic_pointer_cast<ProjProxyTcpPlugin>(
      Load(proxyId, "comm.proxy.tcp",
           R"({"frontend":"127.0.0.1:0","backend":"127.0.0.1:)" + std::to_string(closed) + R"("})"));
  ASSERT_NE(plug, nullptr);
  ASSERT_TRUE(Eventually([&] { return plug->Proxy()->GetListenPort() != 0; }));
  for (int i = 0; i < 20; ++i) {
    Peer client(Peer::Dial(plug->Proxy()->GetListenPort()));
    EXPECT_EQ(client.ReadN(1), "") << "closed at once";
  }
  const auto warnings = [&] {
    std::vector<std::string> out;
    for (const hosttest::LogLine& line : log->Lines()) {
      if (line.type == proxyId && line.level == "warn") out.push_back(line.text);
    }
    return out;
  };
  ASSERT_TRUE(Eventually([&] { return !warnings().empty(); }));
  ASSERT_EQ(warnings().size(), 1u);
  EXPECT_NE(warnings()[0].find(std::to_string(closed)), std::string::npos) << warnings()[0];
}

// "frontend-maxonline" limits nothing; the status record counts the forwarded connections.
TEST_F(ProxyTcpPlugin, StatusRecordCountsTheForwardedConnections) {
  Load(sinkId, "test.sink");
  const uint16_t port = Start(R"(,"frontend-maxonline":5,"frontend-timeout-secs":1)");
  std::vector<std::unique_ptr<Peer>> clients, servers;
  for (int i = 0; i < 6; ++i) {
    clients.push_back(std::make_unique<Peer>(Peer::Dial(port)));
    servers.push_back(std::make_unique<Peer>(backend.Accept()));
    ASSERT_TRUE(servers.back()->valid());
  }
  ASSERT_TRUE(Eventually([&] { return plug->Proxy()->GetOnlineCnt() == 6; }));
  Load(proxyId, "comm.proxy.tcp", R"({"status_o":{"id":")" + sinkId + R"(","topic":"st","interval":1}})");
  const SuperValue record = AwaitRecord(*Find<Sink>(sinkId), "st");
  ASSERT_TRUE(record);
  EXPECT_EQ(record.AsString("plugid"), proxyId);
  EXPECT_TRUE(record.Exists("uuid"));
  EXPECT_EQ(record.AsInt("online"), 6);
}

TEST_F(ProxyTcpPlugin, ANewBackendServesTheNextClientAndANewFrontendWaitsForTheNextListen) {
  const uint16_t port = Start();
  Peer first(Peer::Dial(port));
  Peer firstServer(backend.Accept());
  Listener other;
  const uint16_t unused = tcptest::FreePort();
  Load(proxyId, "comm.proxy.tcp",
       R"({"backend":")" + other.addr() + R"(","frontend":"127.0.0.1:)" + std::to_string(unused) + "\"}");
  EXPECT_EQ(plug->Proxy()->GetFrontendAddr(), "127.0.0.1:" + std::to_string(unused));
  EXPECT_EQ(plug->Proxy()->GetListenPort(), port);
  Peer second(Peer::Dial(port));
  Peer secondServer(other.Accept());
  ASSERT_TRUE(first.Send("1") && second.Send("2"));
  EXPECT_EQ(firstServer.ReadN(1), "1");
  EXPECT_EQ(secondServer.ReadN(1), "2");
}

// Re-typing the id (here to nothing) releases the plug-in: its connections close, its threads
// end and its port is free once the load returns; later configurations are ignored.
TEST_F(ProxyTcpPlugin, ReleaseClosesEverythingAndFreesThePort) {
  const uint16_t port = Start();
  Peer client(Peer::Dial(port));
  Peer server(backend.Accept());
  ASSERT_TRUE(client.Send("x"));
  ASSERT_EQ(server.ReadN(1), "x");
  const auto proxy = plug->Proxy();
  Unload({proxyId});
  EXPECT_FALSE(proxy->GetActive());
  EXPECT_EQ(proxy->GetOnlineCnt(), 0);
  EXPECT_TRUE(Listener(port).ok());
  EXPECT_TRUE(client.SeesEnd());
  EXPECT_TRUE(server.SeesEnd());
  EXPECT_EQ(plug->Proxy(), nullptr);
  EXPECT_TRUE(plug->ReloadConf(Json(R"({"frontend":"127.0.0.1:0"})")).Ok());
  EXPECT_EQ(plug->Proxy(), nullptr);
  EXPECT_EQ(plug->OnObjectNotify({}, 2, Variant(std::string("{}"))).err.Text(), "非法的JSON配置");
}

}  // namespace
}  // namespace plugtest
