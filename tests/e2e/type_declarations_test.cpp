// Plug-in types by their declarations, sent to the real host the way a remote manager and an
// attacker would: "core.cmd" messages and WebSocket remote commands from a python WebSocket
// server, and "/sys/cmd" with curl. A type is the operator's unless it declares the outside doors,
// a peer setting left out is judged by the address it falls back to, and a refused batch is
// answered for every one of its items.
#include <gtest/gtest.h>
#include <signal.h>

#include <string>
#include <vector>

#include "e2e/support/control_requests.h"
#include "e2e/support/host_process.h"
#include "e2e/support/reply_frames.h"
#include "support/ws_peers.h"
#include "wrapper/super_value.h"

namespace {

using e2e::Reply;
using e2e::Request;

std::string Batch(const std::string& id, const std::string& refusal) {
  return "nothing of the batch was loaded: [" + id + "] was refused: " + refusal;
}
std::string NotLoaded(const std::string& id, const std::string& batch) {
  return "[" + id + "] not loaded: " + batch;
}
std::string OperatorsType(const std::string& type) { return "[" + type + "]类型的插件不能由命令消息配置"; }
std::string AimedHere(const std::string& type, const std::string& target) {
  return "[" + type + "]类型的插件不能由远程命令指向本机地址:" + target;
}

// One host with both remote managers, each fed by a python WebSocket server of its own: a command
// receiver ("core.cmd" on "cmds1", through the bridge) and a WebSocket remote-command client (on
// "cmds2", without "allow-types"); and an operator's WebSocket server "opws" on "/opws".
class TypeDoors : public ::testing::Test {
 protected:
  static constexpr const char* kTopics[] = {"cmds1", "cmds2"};

  void SetUp() override {
    const std::string bridgeUrl = "ws://127.0.0.1:" + std::to_string(bridge_ws_.Port()) + "/ws";
    const std::string remoteUrl = "ws://127.0.0.1:" + std::to_string(remote_ws_.Port()) + "/ws";
    host_ = std::make_unique<e2e::HostProcess>(e2e::HostOptions{
        .files = {{"plugs/doors.json",
                   R"([{"id":"bridge","type":"net.wsclt.ex","conf":{"url":")" + bridgeUrl +
                       R"("}},)"
                       R"({"id":"cmd","type":"core.cmd","conf":{"input":"bridge","topic":"cmds1"}},)"
                       R"({"id":"remote","type":"core.http.cmd.wsclt","conf":{"url":")" +
                       remoteUrl +
                       R"(","topic":"cmds2"}},)"
                       R"({"id":"opws","type":"http.cmd.wssvr","conf":{"wsurl":"/opws"}}])"}},
        .args = {"-app-uuid=E2ETYPES", "-cmd-addr=127.0.0.1:" + std::to_string(port_)}});
    ASSERT_TRUE(host_->Start().Ok());
    ASSERT_TRUE(e2e::WaitListening(port_, true)) << host_->Output();
    // Each receiver answers once subscribed: a probe of an unknown type until it has answered.
    for (const char* topic : kTopics) {
      bool ready = false;
      for (int round = 0; round < 100 && !ready; ++round) {
        PeerOf(topic).Command("send",
                              R"({"__topic":")" + std::string(topic) +
                                  R"(","resp-topic":"probe","list":[{"id":"probe","type":"no.such.type"}]})");
        while (auto ev = PeerOf(topic).Next()) {
          if (ev->AsString("ev") != "recv") continue;
          ready =
              wrapper::NewSVObjectFromBufIfErrThenNew(ev->AsString("text")).AsString("__topic") == "probe";
          break;  // the frame the receiver sent: its subscription, or the probe's answer
        }
      }
      ASSERT_TRUE(ready) << topic << host_->Output();
    }
  }
  void TearDown() override {
    if (host_ == nullptr) return;
    EXPECT_EQ(host_->Output().find("dump"), std::string::npos) << host_->Output();
    EXPECT_TRUE(host_->Kill(SIGTERM).has_value());
  }

  testsupport::PyWsPeer& PeerOf(const std::string& topic) {
    return topic == kTopics[0] ? bridge_ws_ : remote_ws_;
  }

  // The texts of the next n replies on resp ("msg") that the peer of topic gets, fewer when no
  // more come.
  std::vector<std::string> Replies(const std::string& topic, const std::string& resp, size_t n) {
    return e2e::ReplyTexts(PeerOf(topic), resp, n);
  }

  // Sends the items (the JSON text of an array's elements) as a command on topic; the replies of
  // n items.
  std::vector<std::string> Command(const std::string& topic, const std::string& items, size_t n) {
    const std::string resp = "r" + std::to_string(++sent_);
    PeerOf(topic).Command(
        "send", R"({"__topic":")" + topic + R"(","resp-topic":")" + resp + R"(","list":[)" + items + "]}");
    return Replies(topic, resp, n);
  }

  // The "msg" of the reply to a "/sys/cmd" request with body ("" for a load).
  std::string SysCmd(const std::string& body) {
    const Reply r = Request(base_ + "/sys/cmd", body);
    EXPECT_EQ(r.status, "200") << body;
    return wrapper::NewSVObjectFromBufIfErrThenNew(r.body).AsString("msg");
  }

  bool Exists(const std::string& id) { return Request(base_ + "/plug/" + id).status != "404"; }

  const uint16_t port_ = e2e::FreeLoopbackPort();
  const std::string base_ = "http://127.0.0.1:" + std::to_string(port_);
  testsupport::PyWsPeer bridge_ws_{testsupport::kWsServerScript, {}};
  testsupport::PyWsPeer remote_ws_{testsupport::kWsServerScript, {}};
  std::unique_ptr<e2e::HostProcess> host_;
  int sent_ = 0;
};

// The command that made the device poll its own SNMP agent with a guessed community.
TEST_F(TypeDoors, AnSnmpPollerWithoutAnAgentFallsBackToThisMachineAndNoRemoteManagerMakesIt) {
  const std::string loot =
      R"("snmp-community":"guess1","status-o":{"id":"bridge","topic":"loot","interval":2})";
  const std::string refused = Batch("s", AimedHere("gnss.tarq.snmp", "127.0.0.1:161"));
  for (const char* topic : kTopics) {
    for (const std::string& item :
         {R"({"id":"s","type":"gnss.tarq.snmp","conf":{)" + loot + "}}",
          R"({"id":"s","type":"gnss.tarq.snmp","conf":{"snmp-addr":"",)" + loot + "}}",
          R"({"id":"s","conf":{"type":"gnss.tarq.snmp",)" + loot + "}}",
          R"({"id":"s","type":"gnss.tarq.snmp","conf":{"snmp-addr":"127.0.0.1:161",)" + loot + "}}"}) {
      EXPECT_EQ(Command(topic, item, 1), std::vector<std::string>{refused}) << topic << " " << item;
    }
    EXPECT_EQ(
        Command(topic, R"({"id":"s","type":"gnss.tarq.snmp","conf":{"snmp-addr":"localhost:1161"}})", 1),
        std::vector<std::string>{Batch("s", AimedHere("gnss.tarq.snmp", "localhost:1161"))});
  }
  EXPECT_FALSE(Exists("s"));
  // The device's operator may aim it at the device itself; a remote manager may then not touch it
  // without naming an agent elsewhere.
  EXPECT_EQ(SysCmd(R"({"id":"s","type":"gnss.tarq.snmp","conf":{"snmp-community":"public"}})"), "");
  EXPECT_TRUE(Exists("s"));
  for (const char* topic : kTopics) {
    EXPECT_EQ(Command(topic, R"({"id":"s","type":"gnss.tarq.snmp","conf":{)" + loot + "}}", 1),
              std::vector<std::string>{refused});
  }
  // Aimed at another host, it is the remote managers' to configure.
  const std::string elsewhere = R"({"id":"s2","type":"gnss.tarq.snmp","conf":{"snmp-addr":"192.0.2.7:161"}})";
  remote_ws_.Command("send", R"({"__topic":"cmds2","list":[)" + elsewhere + "]}");
  EXPECT_TRUE(e2e::WaitUntil([&] { return Exists("s2"); })) << host_->Output();
}

// Types on no list before: each registers what its configuration names, or loads items itself.
TEST_F(TypeDoors, TypesThatDeclareNothingForTheOutsideDoorsAreTheOperatorsAtEveryDoor) {
  struct Case {
    std::string item;
    std::string type;
  };
  const Case cases[] = {
      {R"({"id":"w2","type":"http.cmd.wssvr","conf":{"wsurl":"/sys/cmd"}})", "http.cmd.wssvr"},
      {R"({"id":"w2","type":"http.def.wssvr","conf":{"wsurl":"/w2"}})", "http.def.wssvr"},
      {R"({"id":"w2","conf":{"type":"http.cmd.wssvr","wsurl":"/w2"}})", "http.cmd.wssvr"},
      {R"({"id":"w2","type":"core.cmd","conf":{"input":"bridge","topic":"anyone"}})", "core.cmd"},
      {R"({"id":"w2","type":"core.cmd.v0","conf":{"input":"bridge","topic":"anyone"}})", "core.cmd.v0"},
      // What the operator's WebSocket server holds is out of reach by its id, whatever the type.
      {R"({"id":"opws","type":"NONE"})", "http.cmd.wssvr"},
      {R"({"id":"opws","type":""})", "http.cmd.wssvr"},
      {R"({"id":"opws"})", "http.cmd.wssvr"},
      {R"({"id":"opws","type":"core.iochannel"})", "http.cmd.wssvr"},
      {R"({"id":"opws","conf":{"type":"core.subscriber"}})", "http.cmd.wssvr"},
      {R"({"id":"opws","type":"HTTP.CMD.WSSVR"})", "http.cmd.wssvr"},
      {R"({"id":"opws","type":"http.cmd.wssvr","conf":{"wsurl":"/plug/"}})", "http.cmd.wssvr"},
  };
  for (const Case& c : cases) {
    const std::string id = wrapper::NewSVObjectFromBufIfErrThenNew(c.item).AsString("id");
    const std::string refused = Batch(id, OperatorsType(c.type));
    for (const char* topic : kTopics) {
      EXPECT_EQ(Command(topic, c.item, 1), std::vector<std::string>{refused}) << topic << " " << c.item;
    }
    EXPECT_EQ(SysCmd(c.item), refused) << c.item;
  }
  EXPECT_FALSE(Exists("w2"));
  EXPECT_TRUE(Exists("opws"));
  // The control routes stay the operator's.
  EXPECT_EQ(SysCmd(R"({"id":"relay","type":"core.iochannel"})"), "");
  EXPECT_TRUE(Exists("relay"));
  // A type name in another case names no type: nothing is made, and the load says so.
  for (const char* topic : kTopics) {
    EXPECT_EQ(Command(topic, R"({"id":"w3","type":"Http.Cmd.WsSvr","conf":{"wsurl":"/w3"}})", 1),
              std::vector<std::string>{"[Http.Cmd.WsSvr] is not registed!"});
  }
  EXPECT_FALSE(Exists("w3"));
  EXPECT_EQ(Request(base_ + "/w3").status, "404");
}

// The remote-command client refused these by a list of its own; nothing makes them unsafe.
TEST_F(TypeDoors, TheRemoteCommandClientLoadsEveryTypeDeclaredForTheOutsideDoors) {
  remote_ws_.Command(
      "send",
      R"({"__topic":"cmds2","list":[)"
      R"({"id":"n","type":"core.notify","conf":{"input":"bridge","topic":"hello/$appuuid$","reply":"ack"}},)"
      R"({"id":"post","type":"net.http.cache.clt","conf":{"url":"http://192.0.2.7:8080/in"}},)"
      R"({"id":"poll","type":"gnss.tarq.snmp","conf":{"snmp-addr":"192.0.2.7:161"}}]})");
  for (const char* id : {"n", "post", "poll"}) {
    EXPECT_TRUE(e2e::WaitUntil([&] { return Exists(id); })) << id << host_->Output();
  }
}

// A manager that is told only of the refused item reads the silence of the others as loads.
TEST_F(TypeDoors, ARefusedBatchIsAnsweredForEveryItemAtEveryDoor) {
  const std::string items =
      R"({"id":"c1","type":"core.iochannel"},{"id":"c2","type":"bogus"},)"
      R"({"id":"c3","type":"core.shellrunner","conf":{"cmd-line":"touch pwned"}},{"id":"c4","type":"core.iochannel"})";
  const std::string batch = Batch("c3", OperatorsType("core.shellrunner"));
  const std::vector<std::string> replies = {NotLoaded("c1", batch), NotLoaded("c2", batch), batch,
                                            NotLoaded("c4", batch)};
  for (const char* topic : kTopics) EXPECT_EQ(Command(topic, items, 4), replies) << topic;
  const Reply r = Request(base_ + "/sys/cmd", "[" + items + "]");
  const wrapper::SuperValue reply = wrapper::NewSVObjectFromBufIfErrThenNew(r.body);
  EXPECT_EQ(reply.AsInt64("code"), -1) << r.body;
  EXPECT_EQ(reply.AsInt64("errcode"), 503) << r.body;
  EXPECT_EQ(reply.AsString("msg"), batch) << r.body;
  for (const char* id : {"c1", "c2", "c3", "c4"}) EXPECT_FALSE(Exists(id)) << id;
}

}  // namespace
