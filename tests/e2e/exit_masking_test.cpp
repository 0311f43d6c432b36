// Secrets in the texts that leave the real host where nothing of the log's masking stood
// before: the reply frames command doors publish on a resp-topic (a topic message through a
// WebSocket bridge to both command receivers, a WebSocket remote command), the reply of
// "/sys/cmd" and the log of the command fetcher, for refused and failing items whose targets
// carry user information, secret parameters and secret member names; and the windows of bodies
// that do not read, quoted back by "/sys/cmd" and logged for WebSocket frames and plugs/ files.
#include <gtest/gtest.h>
#include <signal.h>

#include <string>
#include <vector>

#include "e2e/support/control_requests.h"
#include "e2e/support/host_process.h"
#include "e2e/support/py_http_peer.h"
#include "support/ws_peers.h"
#include "wrapper/super_value.h"

namespace {

const std::vector<std::string> kSecrets = {"CLPW", "CLTOK", "WSPW", "WSTOK", "TCPW", "PSKV", "CKV", "NTPW",
                                           "NTTOK", "PXPW", "PPV",  "EKV",   "CRV",  "PRV",  "LTPW",
                                           "ESPW", "ESTOK", "ESTCP", "NAPW", "NATOK", "OAPW", "OANEST",
                                           "LSPW", "LSTOK", "LSOBJ", "FLPW"};

// Bodies that do not read, each with a secret member whose colon is missing or written
// otherwise: the reader's error quotes a window of the body back.
const std::vector<std::string> kBrokenBodies = {
    R"({"password" "LSPW1"})",
    R"({"id":"x","conf":{"pwd"  "LSPW2")",
    R"({"token"=>"LSTOK"})",
    R"({"n":1,"password";"LSPW3"})",
    R"([{"id":"x","conf":{"auth":[{"n":1},"LSOBJ" x]}}])",
    // A window that ends inside a masked value: the reply stays a JSON document.
    R"({"a":1 x, "password":"LSPW4, long enough for the window to end in it"})",
};

// Items refused by every outside door, each quoting a secret in its refusal.
std::vector<std::string> Items(const std::string& ctrl_port) {
  return {
      R"({"id":"sy1","type":"net.http.cache.clt","conf":{"url":"http://user:CLPW@127.0.0.1:)" + ctrl_port +
          R"(/x?token=CLTOK"}})",
      R"({"id":"sy2","type":"net.wsclt.ex","conf":{"url":"ws://user:WSPW@127.0.0.1:)" + ctrl_port +
          R"(/ws?access_token=WSTOK"}})",
      R"({"id":"sy3","type":"comm.tcpclt","conf":{"remoteaddr":"user:TCPW@no-such-host.invalid:2101"}})",
      R"({"id":"sy4","type":"no.such.type","conf":{"wifi_psk":"PSKV","client_key":"CKV"}})",
      // An authority that does not read (refused at configuration for "/sys/cmd"), a forwarder's
      // backend, a load run's URL, and the other secret member names in an item that fails.
      R"({"id":"sy5","type":"net.http.clt.notify","conf":{"url":"http://user:NTPW@[::1]x/?password=NTTOK"}})",
      R"({"id":"sy6","type":"comm.proxy.tcp","conf":{"backend":"user:PXPW@127.0.0.1:9"}})",
      R"({"id":"sy7","type":"net.wsclt.test","conf":{"do":{"url":"ws://u:LTPW@127.0.0.1:)" + ctrl_port +
          R"(/ws","client-n":1},"passphrase":"PPV","encryption_key":"EKV","credential":"CRV","private_key":"PRV"}})",
      R"({"id":"sy8","type":"net.wsclt.test","conf":{"do":{"client-n":1},"passphrase":"PPV","encryption_key":"EKV",)"
      R"("credential":"CRV","private_key":"PRV"}})",
      // The "@", ":" and "=" of a target written as JSON escapes: the doors that log the item's
      // text as it came show them as escapes, and the clients read them as the characters.
      R"({"id":"sy9","type":"net.http.cache.clt","conf":{"url":"http://user\u003aESPW\u0040127.0.0.1:)" + ctrl_port +
          R"(/x?token\u003dESTOK"}})",
      R"({"id":"sy10","type":"comm.tcpclt","conf":{"remoteaddr":"user:ESTCP\u0040no-such-host.invalid:2101"}})",
      // Secrets in arrays of a secret's array, and a secret member of an object in one.
      R"({"id":"sy11","type":"no.such.type","conf":{"password":[["NAPW"]],"token":[{"pwd":"NATOK"}]}})",
      // Objects in a secret's array, and values after them.
      R"({"id":"sy12","type":"no.such.type","conf":{"auth":[{"n":1},"OAPW"],"password":[{"a":["OANEST"]},"OAPW"]}})",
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
  // The command fetcher's document: every item; the fetcher logs what it refused.
  std::string doc = "[";
  for (const std::string& item : Items(ctrl)) doc += (doc.size() > 1 ? "," : "") + item;
  testsupport::PyWsPeer docs(e2e::kHttpPeerScript, {"paths", R"({"/doc":)" + doc + "]}"});
  const std::string wsUrl = "ws://127.0.0.1:" + std::to_string(ws.Port()) + "/ws";
  e2e::HostProcess host(
      {.files = {{"plugs/broken.json", R"([{"id":"b","type":"no.such.type","conf":{"password" "FLPW"}}])"},
                 {"plugs/doors.json",
                  R"([{"id":"bridge","type":"net.wsclt.ex","conf":{"url":")" + wsUrl + R"("}},)"
                  R"({"id":"cmd","type":"core.cmd","conf":{"input":"bridge","topic":"cmds1"}},)"
                  R"({"id":"cmd0","type":"core.cmd.v0","conf":{"input":"bridge","topic":"cmds0"}},)"
                  R"({"id":"fetch","type":"net.http.cmd.clt","conf":{"url":"http://127.0.0.1:)" +
                      std::to_string(docs.Port()) + R"(/doc"}},)"
                  R"({"id":"remote","type":"core.http.cmd.wsclt","conf":{"url":")" + wsUrl +
                      R"(","topic":"cmds2","allow-types":"*"}}])"}},
       .args = {"-app-uuid=E2EEXITS", "-cmd-addr=127.0.0.1:" + ctrl}});
  ASSERT_TRUE(host.Start().Ok());
  ASSERT_TRUE(e2e::WaitListening(port, true)) << host.Output();

  // Every item through the three topic doors, sent again until each reply topic has answered
  // (the doors subscribe once the bridge is connected). Each round takes every reply that has
  // come, so that the replies to the sends of earlier rounds never pile up in the peer's pipe.
  std::vector<std::string> replies;
  std::vector<std::string> waiting;
  const std::vector<std::string> items = Items(ctrl);
  for (size_t i = 0; i < items.size(); ++i) {
    for (const char* topic : {"cmds1", "cmds0", "cmds2"}) waiting.push_back(std::string(topic) + "-r" + std::to_string(i));
  }
  for (int round = 0; round < 100 && !waiting.empty(); ++round) {
    for (const std::string& resp : waiting) {
      const std::string topic = resp.substr(0, 5);
      const std::string item = items[std::stoul(resp.substr(7))];
      ws.Command("send", R"({"__topic":")" + topic + R"(","resp-topic":")" + resp + R"(","list":[)" + item + "]}");
    }
    while (auto ev = ws.Next(1000)) {
      if (ev->AsString("ev") != "recv") continue;
      const std::string text = ev->AsString("text");
      const std::string topic = wrapper::NewSVFromBuf(text).value.AsString("__topic");
      std::erase_if(waiting, [&](const std::string& w) {
        if (w != topic) return false;
        replies.push_back(text);
        return true;
      });
      if (waiting.empty()) break;
    }
  }
  ASSERT_TRUE(waiting.empty()) << waiting.front() << "\n" << host.Output();
  for (const std::string& reply : replies) EXPECT_FALSE(HoldsSecret(reply)) << reply;
  // The URL ones quote their target, masked.
  size_t masked = 0;
  for (const std::string& reply : replies) masked += reply.find("****") != std::string::npos ? 1 : 0;
  EXPECT_GE(masked, 6u);

  // The operator's door answers each in its reply.
  for (const std::string& item : items) {
    const e2e::Reply r = e2e::Request(base + "/sys/cmd", item);
    EXPECT_EQ(r.status, "200");
    EXPECT_FALSE(HoldsSecret(r.body)) << r.body;
  }
  // Bodies that do not read: refused with a window of the body, through the operator's door and
  // as frames of both WebSocket doors, which log what they could not read (a last frame marks
  // the end of each door's log lines).
  for (const std::string& body : kBrokenBodies) {
    const e2e::Reply r = e2e::Request(base + "/sys/cmd", body);
    EXPECT_EQ(r.status, "400") << body;
    EXPECT_FALSE(HoldsSecret(r.body)) << r.body;
    EXPECT_EQ(wrapper::NewSVFromBuf(r.body).value.AsInt("errcode"), 400) << r.body;
    ws.Command("send", body);
  }
  ws.Command("send", R"({"mark" "EndOfBrokenFrames"})");
  EXPECT_TRUE(host.WaitForCount("EndOfBrokenFrames", 2)) << host.Output();
  EXPECT_TRUE(host.WaitForOutput("加载[plugs/broken.json]配置异常")) << host.Output();
  // The fetcher has fetched its document and logged its refusal.
  EXPECT_TRUE(docs.Expect("req").has_value());
  EXPECT_TRUE(host.WaitForOutput("nothing of the batch was loaded: [sy1] was refused")) << host.Output();
  EXPECT_FALSE(HoldsSecret(host.Output())) << host.Output();
  EXPECT_TRUE(host.Kill(SIGTERM).has_value());
}

}  // namespace
