// Remote commands end to end, with two hosts: host A serves the WebSocket topic server on its
// control service's listener; host B's command receiver is a client of it. A python client of
// A publishes a command: B creates the plug-in it names, refuses the one that would run a
// shell command, and answers that refusal on the reply topic through A.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>

#include "e2e/support/host_process.h"
#include "support/tcp_peers.h"
#include "support/ws_peers.h"
#include "wrapper/super_value.h"

namespace {

using namespace std::chrono_literals;
using tcptest::Peer;

TEST(WsRemoteCommand, ItemsFromAPeerCreatePluginsButRunNoCommands) {
  const uint16_t portA = e2e::FreeLoopbackPort(), portB = e2e::FreeLoopbackPort();
  const std::string wsUrl = "ws://127.0.0.1:" + std::to_string(portA) + "/ws";
  e2e::HostProcess a(
      {.files = {{"plugs/ws.json", R"({"id":"wssvr","type":"http.cmd.wssvr","conf":{"wsurl":"/ws"}})"}},
       .args = {"-cmd-addr=127.0.0.1:" + std::to_string(portA)}});
  ASSERT_TRUE(a.Start().Ok());
  ASSERT_TRUE(Peer(Peer::DialWhenListening(portA)).valid()) << a.Output();
  e2e::HostProcess b(
      {.files = {{"plugs/cmd.json", R"({"id":"remote","type":"core.http.cmd.wsclt","conf":{"url":")" + wsUrl +
                                        R"(","topic":"cmds"}})"}},
       .args = {"-cmd-addr=127.0.0.1:" + std::to_string(portB)}});
  ASSERT_TRUE(b.Start().Ok());
  ASSERT_TRUE(Peer(Peer::DialWhenListening(portB)).valid()) << b.Output();

  testsupport::PyWsPeer operatorPeer(testsupport::kWsClientScript, {wsUrl, "http://127.0.0.1:" + std::to_string(portA)});
  ASSERT_TRUE(operatorPeer.Expect("open")) << a.Output();
  operatorPeer.Command("send", R"({"__topic":"/cmd","cmd":"subscribe","channels":"r"})");
  ASSERT_TRUE(operatorPeer.Expect("recv"));  // the subscribe reply
  const std::string probe =
      R"({"__topic":"cmds","resp-topic":"r","list":[{"id":"hub","type":"core.subscriber"}]})";
  // B subscribes when it has connected; until then a command reaches nobody, so it is repeated.
  bool created = false;
  for (int i = 0; i < 60 && !created; ++i) {
    operatorPeer.Command("send", probe);
    for (int j = 0; j < 10 && !created; ++j) {
      created = tcptest::StatusLine(portB, tcptest::GetRequest("/plug/hub/status")) == "HTTP/1.1 200 OK";
      if (!created) std::this_thread::sleep_for(100ms);
    }
  }
  ASSERT_TRUE(created) << b.Output();
  // A command with a runner among its items loads none of them and answers the refusal.
  operatorPeer.Command("send",
                       R"({"__topic":"cmds","resp-topic":"r","list":[{"id":"hub2","type":"core.subscriber"},)"
                       R"({"id":"sh","type":"core.shellrunner","conf":{"cmd-line":"touch pwned"}}]})");
  auto reply = operatorPeer.Expect("recv");
  ASSERT_TRUE(reply);
  auto [msg, err] = wrapper::NewSVFromBuf(reply->AsString("text"));
  ASSERT_FALSE(err);
  EXPECT_EQ(msg.AsInt64("errcode"), 503);
  EXPECT_EQ(msg.AsString("msg"), "[core.shellrunner]类型的插件不能由命令消息配置");
  EXPECT_EQ(tcptest::StatusLine(portB, tcptest::GetRequest("/plug/hub2/status")), "HTTP/1.1 404 Not Found");
  EXPECT_EQ(tcptest::StatusLine(portB, tcptest::GetRequest("/plug/sh/status")), "HTTP/1.1 404 Not Found");
  EXPECT_NE(access(b.File("pwned").c_str(), F_OK), 0);
  EXPECT_TRUE(b.Kill(SIGTERM).has_value());
  EXPECT_TRUE(a.Kill(SIGTERM).has_value());
}

}  // namespace
