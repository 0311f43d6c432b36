// Secrets in the texts that leave the real host where nothing of the log's masking stood
// before: the reply frames command doors publish on a resp-topic (a topic message through a
// WebSocket bridge, a WebSocket remote command) and the reply of "/sys/cmd", for refused items
// whose targets carry user information, secret parameters and secret member names.
#include <gtest/gtest.h>
#include <signal.h>

#include <string>
#include <vector>

#include "e2e/support/control_requests.h"
#include "e2e/support/host_process.h"
#include "support/ws_peers.h"
#include "wrapper/super_value.h"

namespace {

const std::vector<std::string> kSecrets = {"CLPW", "CLTOK", "WSPW", "WSTOK", "TCPW", "PSKV", "CKV"};

// Items refused by every outside door, each quoting a secret in its refusal.
std::vector<std::string> Items(const std::string& ctrl_port) {
  return {
      R"({"id":"sy1","type":"net.http.cache.clt","conf":{"url":"http://user:CLPW@127.0.0.1:)" + ctrl_port +
          R"(/x?token=CLTOK"}})",
      R"({"id":"sy2","type":"net.wsclt.ex","conf":{"url":"ws://user:WSPW@127.0.0.1:)" + ctrl_port +
          R"(/ws?access_token=WSTOK"}})",
      R"({"id":"sy3","type":"comm.tcpclt","conf":{"remoteaddr":"user:TCPW@no-such-host.invalid:2101"}})",
      R"({"id":"sy4","type":"no.such.type","conf":{"wifi_psk":"PSKV","client_key":"CKV"}})",
  };
}

bool HoldsSecret(const std::string& text) {
  for (const std::string& s : kSecrets) {
    if (text.find(s) != std::string::npos) return true;
  }
  return false;
}

TEST(ExitMasking, RepliesOfEveryCommandDoorShowNoSecretOfTheItemsTheyRefused) {
  const uint16_t port = e2e::FreeLoopbackPort();
  const std::string ctrl = std::to_string(port);
  const std::string base = "http://127.0.0.1:" + ctrl;
  testsupport::PyWsPeer ws(testsupport::kWsServerScript, {});
  const std::string wsUrl = "ws://127.0.0.1:" + std::to_string(ws.Port()) + "/ws";
  e2e::HostProcess host(
      {.files = {{"plugs/doors.json",
                  R"([{"id":"bridge","type":"net.wsclt.ex","conf":{"url":")" + wsUrl + R"("}},)"
                  R"({"id":"cmd","type":"core.cmd","conf":{"input":"bridge","topic":"cmds1"}},)"
                  R"({"id":"remote","type":"core.http.cmd.wsclt","conf":{"url":")" + wsUrl +
                      R"(","topic":"cmds2","allow-types":"*"}}])"}},
       .args = {"-app-uuid=E2EEXITS", "-cmd-addr=127.0.0.1:" + ctrl}});
  ASSERT_TRUE(host.Start().Ok());
  ASSERT_TRUE(e2e::WaitListening(port, true)) << host.Output();

  // Every item through both topic doors, repeated until each reply topic has answered.
  std::vector<std::string> replies;
  std::vector<std::string> waiting;
  const std::vector<std::string> items = Items(ctrl);
  for (size_t i = 0; i < items.size(); ++i) {
    for (const char* topic : {"cmds1", "cmds2"}) waiting.push_back(std::string(topic) + "-r" + std::to_string(i));
  }
  for (int round = 0; round < 100 && !waiting.empty(); ++round) {
    for (const std::string& resp : waiting) {
      const std::string topic = resp.substr(0, 5);
      const std::string item = items[std::stoul(resp.substr(7))];
      ws.Command("send", R"({"__topic":")" + topic + R"(","resp-topic":")" + resp + R"(","list":[)" + item + "]}");
    }
    while (auto ev = ws.Next()) {
      if (ev->AsString("ev") != "recv") continue;
      const std::string text = ev->AsString("text");
      const std::string topic = wrapper::NewSVFromBuf(text).value.AsString("__topic");
      std::erase_if(waiting, [&](const std::string& w) {
        if (w != topic) return false;
        replies.push_back(text);
        return true;
      });
      break;
    }
  }
  ASSERT_TRUE(waiting.empty()) << waiting.front() << "\n" << host.Output();
  for (const std::string& reply : replies) EXPECT_FALSE(HoldsSecret(reply)) << reply;
  // The URL ones quote their target, masked.
  size_t masked = 0;
  for (const std::string& reply : replies) masked += reply.find("****") != std::string::npos ? 1 : 0;
  EXPECT_GE(masked, 4u);

  // The operator's door answers each in its reply.
  for (const std::string& item : items) {
    const e2e::Reply r = e2e::Request(base + "/sys/cmd", item);
    EXPECT_EQ(r.status, "200");
    EXPECT_FALSE(HoldsSecret(r.body)) << r.body;
  }
  EXPECT_FALSE(HoldsSecret(host.Output())) << host.Output();
  EXPECT_TRUE(host.Kill(SIGTERM).has_value());
}

}  // namespace
