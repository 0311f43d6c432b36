// Listeners and the budget of what the outside doors create, against the real host as a remote
// manager and an attacker would drive it: "core.cmd" and "core.cmd.v0" messages and WebSocket
// remote commands from python WebSocket servers, documents a python HTTP endpoint hands to
// command fetchers, and "/sys/cmd" with curl. A remote manager listens only on the ports of
// -remote-listen-ports, on whatever host form; "/sys/cmd" anywhere; a batch that would pass
// -outside-plugs-max loads nothing and says so with the counts; a URL whose authority does not
// read is dialled nowhere.
#include <gtest/gtest.h>
#include <signal.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "e2e/support/control_requests.h"
#include "e2e/support/host_process.h"
#include "e2e/support/py_http_peer.h"
#include "e2e/support/reply_frames.h"
#include "support/tcp_peers.h"
#include "support/ws_peers.h"
#include "wrapper/super_value.h"

namespace {

std::string Batch(const std::string& id, const std::string& refusal) {
  return "nothing of the batch was loaded: [" + id + "] was refused: " + refusal;
}
std::string NoListen(const std::string& addr, const std::string& type, uint16_t port, const std::string& allowed) {
  return "remote commands may not listen on [" + addr + "] for the type [" + type + "]: port " +
         std::to_string(port) + " is not in -remote-listen-ports (" + allowed + ")";
}

// A host with every remote door: "core.cmd" ("cmds1") and "core.cmd.v0" ("cmds0") on a bridge
// to one python WebSocket server, a WebSocket remote-command client ("cmds2") on another, and a
// command fetcher per document of docs (id "fetch-N", each fetching its own path).
class Doors {
 public:
  static constexpr const char* kTopics[] = {"cmds1", "cmds0", "cmds2"};

  Doors(std::vector<std::string> args, const std::vector<std::string>& docs) {
    std::string paths = "{", fetchers;
    for (size_t i = 0; i < docs.size(); ++i) {
      paths += (i ? "," : "") + std::string("\"/doc") + std::to_string(i) + "\":" + docs[i];
    }
    http_ = std::make_unique<testsupport::PyWsPeer>(e2e::kHttpPeerScript,
                                                    std::vector<std::string>{"paths", paths + "}"});
    const std::string http_port = std::to_string(http_->Port());  // the peer reports its port once
    for (size_t i = 0; i < docs.size(); ++i) {
      fetchers += R"(,{"id":"fetch-)" + std::to_string(i) + R"(","type":"net.http.cmd.clt","conf":{"url":"http://127.0.0.1:)" +
                  http_port + "/doc" + std::to_string(i) + R"("}})";
    }
    const std::string bridge = "ws://127.0.0.1:" + std::to_string(bridge_ws_.Port()) + "/ws";
    const std::string remote = "ws://127.0.0.1:" + std::to_string(remote_ws_.Port()) + "/ws";
    args.push_back("-cmd-addr=127.0.0.1:" + std::to_string(port_));
    host_ = std::make_unique<e2e::HostProcess>(e2e::HostOptions{
        .files = {{"plugs/doors.json",
                   R"([{"id":"bridge","type":"net.wsclt.ex","conf":{"url":")" + bridge + R"("}},)"
                   R"({"id":"cmd","type":"core.cmd","conf":{"input":"bridge","topic":"cmds1"}},)"
                   R"({"id":"cmd0","type":"core.cmd.v0","conf":{"input":"bridge","topic":"cmds0"}},)"
                   R"({"id":"remote","type":"core.http.cmd.wsclt","conf":{"url":")" + remote + R"(","topic":"cmds2"}})" +
                       fetchers + "]"}},
        .args = args});
  }

  // Starts the host and waits until every receiver answers.
  void Start() {
    ASSERT_TRUE(host_->Start().Ok());
    ASSERT_TRUE(e2e::WaitListening(port_, true)) << host_->Output();
    for (const char* topic : kTopics) {
      bool ready = false;
      for (int round = 0; round < 100 && !ready; ++round) {
        PeerOf(topic).Command("send", R"({"__topic":")" + std::string(topic) +
                                          R"(","resp-topic":"probe","list":[{"id":"probe","type":"no.such.type"}]})");
        while (auto ev = PeerOf(topic).Next()) {
          if (ev->AsString("ev") != "recv") continue;
          ready = wrapper::NewSVObjectFromBufIfErrThenNew(ev->AsString("text")).AsString("__topic") == "probe";
          break;
        }
      }
      ASSERT_TRUE(ready) << topic << host_->Output();
    }
  }

  ~Doors() {
    if (host_->Pid() < 0) return;
    EXPECT_EQ(host_->Output().find("dump"), std::string::npos) << host_->Output();
    EXPECT_TRUE(host_->Kill(SIGTERM).has_value());
  }

  testsupport::PyWsPeer& PeerOf(const std::string& topic) { return topic == "cmds2" ? remote_ws_ : bridge_ws_; }

  // The "msg" texts of the replies to the items (JSON texts of an array's elements) sent on
  // topic, n of them (fewer when no more come).
  std::vector<std::string> Command(const std::string& topic, const std::string& items, size_t n) {
    const std::string resp = "r" + std::to_string(++sent_);
    PeerOf(topic).Command("send",
                          R"({"__topic":")" + topic + R"(","resp-topic":")" + resp + R"(","list":[)" + items + "]}");
    return e2e::ReplyTexts(PeerOf(topic), resp, n);
  }
  // Items that load: sent without a reply topic, then awaited by their id.
  bool Loaded(const std::string& topic, const std::string& items, const std::string& id) {
    PeerOf(topic).Command("send", R"({"__topic":")" + topic + R"(","list":[)" + items + "]}");
    return e2e::WaitUntil([&] { return Exists(id); });
  }

  std::string SysCmd(const std::string& body) {
    const e2e::Reply r = e2e::Request(base_ + "/sys/cmd", body);
    EXPECT_EQ(r.status, "200") << body;
    return wrapper::NewSVObjectFromBufIfErrThenNew(r.body).AsString("msg");
  }
  bool Exists(const std::string& id) { return e2e::Request(base_ + "/plug/" + id).status != "404"; }
  e2e::HostProcess& Host() { return *host_; }

 private:
  const uint16_t port_ = e2e::FreeLoopbackPort();
  const std::string base_ = "http://127.0.0.1:" + std::to_string(port_);
  testsupport::PyWsPeer bridge_ws_{testsupport::kWsServerScript, {}};
  testsupport::PyWsPeer remote_ws_{testsupport::kWsServerScript, {}};
  std::unique_ptr<testsupport::PyWsPeer> http_;
  std::unique_ptr<e2e::HostProcess> host_;
  int sent_ = 0;
};

// The reproduction: a remote manager squats the port of a local service, so that when the
// service stops the host takes the port and hands its clients to a backend of the remote's
// choice.
TEST(RemoteListeners, ARemoteManagerListensOnlyOnThePortsTheOperatorAllowed) {
  auto service = std::make_unique<tcptest::Listener>();  // the local service whose port the remote wants
  ASSERT_TRUE(service->ok());
  const uint16_t p = service->port();
  const uint16_t allowed = e2e::FreeLoopbackPort();
  const uint16_t mine = e2e::FreeLoopbackPort();
  const std::string ps = std::to_string(p);
  const std::string list = std::to_string(allowed);
  const std::vector<std::string> forms = {"127.0.0.1:" + ps, ":" + ps, "0.0.0.0:" + ps, "[::]:" + ps,
                                          "localhost:" + ps, "[::1]:" + ps,
                                          // other spellings of loopback and wildcard
                                          "127.1:" + ps, "0:" + ps, "[::ffff:127.0.0.1]:" + ps,
                                          "[0:0:0:0:0:0:0:0]:" + ps, "[::ffff:0.0.0.0]:" + ps};
  Doors doors({"-app-uuid=E2ELISTEN", "-remote-listen-ports=" + list},
              {R"([{"id":"fsq","type":"net.tcpsvr","conf":{"addr":"127.0.0.1:)" + ps + R"("}}])",
               R"({"list":[{"id":"fpx","type":"comm.proxy.tcp","conf":{"frontend":":)" + ps +
                   R"(","backend":"192.0.2.9:80"}}]})"});
  doors.Start();
  for (const char* topic : Doors::kTopics) {
    for (const std::string& addr : forms) {
      for (const char* type : {"net.tcpsvr", "comm.tcpsvr"}) {
        EXPECT_EQ(doors.Command(topic, R"({"id":"squat","type":")" + std::string(type) + R"(","conf":{"addr":")" +
                                           addr + R"("}})", 1),
                  std::vector<std::string>{Batch("squat", NoListen(addr, type, p, list))})
            << topic << " " << addr;
      }
      EXPECT_EQ(doors.Command(topic, R"({"id":"px","conf":{"type":"comm.proxy.tcp","frontend":")" + addr +
                                         R"(","backend":"192.0.2.9:80"}})", 1),
                std::vector<std::string>{Batch("px", NoListen(addr, "comm.proxy.tcp", p, list))})
          << topic << " " << addr;
    }
  }
  // The fetched documents: the fetcher logs the refusal and keeps polling.
  EXPECT_TRUE(doors.Host().WaitForOutput(
      Batch("fsq", NoListen("127.0.0.1:" + ps, "net.tcpsvr", p, list))));
  EXPECT_TRUE(doors.Host().WaitForOutput(Batch("fpx", NoListen(":" + ps, "comm.proxy.tcp", p, list))))
      << doors.Host().Output();
  for (const char* id : {"squat", "px", "fsq", "fpx"}) EXPECT_FALSE(doors.Exists(id)) << id;

  // The allowed port listens; a later move to another port is refused and the listener stays.
  ASSERT_TRUE(doors.Loaded("cmds1", R"({"id":"ok","type":"net.tcpsvr","conf":{"addr":":)" + list + R"("}})", "ok"));
  EXPECT_TRUE(e2e::WaitListening(allowed, true)) << doors.Host().Output();
  EXPECT_EQ(doors.Command("cmds2", R"({"id":"ok","type":"net.tcpsvr","conf":{"addr":"127.0.0.1:)" + ps + R"("}})", 1),
            std::vector<std::string>{Batch("ok", NoListen("127.0.0.1:" + ps, "net.tcpsvr", p, list))});
  EXPECT_TRUE(e2e::Listening(allowed));

  // The operator's door may listen anywhere; a remote manager may still not move that listener.
  EXPECT_EQ(doors.SysCmd(R"({"id":"op","type":"comm.proxy.tcp","conf":{"frontend":"127.0.0.1:)" +
                         std::to_string(mine) + R"(","backend":"192.0.2.9:80"}})"),
            "");
  EXPECT_TRUE(e2e::WaitListening(mine, true)) << doors.Host().Output();
  EXPECT_EQ(doors.Command("cmds0", R"({"id":"op","type":"comm.proxy.tcp","conf":{"frontend":"[::]:)" + ps + R"("}})", 1),
            std::vector<std::string>{Batch("op", NoListen("[::]:" + ps, "comm.proxy.tcp", p, list))});
  // Settings that open no listener stay the remote managers' to change.
  EXPECT_EQ(doors.Command("cmds0", R"({"id":"op","type":"comm.proxy.tcp","conf":{"logflag":1}},{"id":"bad","type":"no.such"})", 1),
            std::vector<std::string>{"[no.such] is not registed!"});

  // The service stops and starts again: nothing of the host took its port meanwhile.
  service.reset();
  service = std::make_unique<tcptest::Listener>(p);
  EXPECT_TRUE(service->ok()) << "port " << p << " was taken";
}

// The threads of process pid now.
int TaskCount(pid_t pid) {
  int n = 0;
  for ([[maybe_unused]] const auto& task : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/task")) ++n;
  return n;
}

std::string OverBudget(size_t create, size_t hold, size_t max) {
  return "nothing of the batch was loaded: it would create " + std::to_string(create) +
         " plug-ins, and the outside doors hold " + std::to_string(hold) + " of the " + std::to_string(max) +
         " they may (-outside-plugs-max)";
}
// The JSON texts of n hub items with ids prefix0 ...
std::string Hubs(const std::string& prefix, size_t n) {
  std::string items;
  for (size_t i = 0; i < n; ++i) {
    items += (i ? "," : "") + std::string(R"({"id":")") + prefix + std::to_string(i) + R"(","type":"core.subscriber"})";
  }
  return items;
}

// One message of 500 hubs once made the host start 1500 threads; no door's batch passes the
// default budget now, and every item of it hears so.
TEST(OutsideBudget, A500ItemBatchIsRefusedWholeAtEveryDoorWithTheCounts) {
  Doors doors({"-app-uuid=E2EBUDGET"}, {"[" + Hubs("f", 500) + "]"});
  doors.Start();
  const int threads = TaskCount(doors.Host().Pid());
  const std::string batch = OverBudget(500, 0, 256);
  for (const char* topic : Doors::kTopics) {
    const std::vector<std::string> replies = doors.Command(topic, Hubs("h", 500), 500);
    ASSERT_EQ(replies.size(), 500u) << topic;
    EXPECT_EQ(replies[0], "[h0] not loaded: " + batch) << topic;
    EXPECT_EQ(replies[499], "[h499] not loaded: " + batch) << topic;
  }
  EXPECT_EQ(doors.SysCmd("[" + Hubs("s", 500) + "]"), batch);
  EXPECT_TRUE(doors.Host().WaitForOutput("处理命令异常:(503)" + batch)) << doors.Host().Output();
  for (const char* id : {"h0", "h499", "s0", "f0", "f499"}) EXPECT_FALSE(doors.Exists(id)) << id;
  EXPECT_LE(TaskCount(doors.Host().Pid()), threads + 8);
}

// What the doors hold counts until it is emptied; configuring what exists creates nothing.
TEST(OutsideBudget, TheOperatorsBudgetCountsWhatTheDoorsHoldUntilItIsEmptied) {
  Doors doors({"-app-uuid=E2EBUDGET4", "-outside-plugs-max=4"}, {});
  doors.Start();
  EXPECT_EQ(doors.SysCmd("[" + Hubs("a", 3) + "]"), "");
  EXPECT_EQ(doors.Command("cmds1", Hubs("b", 2), 2),
            (std::vector<std::string>{"[b0] not loaded: " + OverBudget(2, 3, 4), "[b1] not loaded: " + OverBudget(2, 3, 4)}));
  // The same id twice is one plug-in; ids that hold one already create none.
  EXPECT_TRUE(doors.Loaded("cmds2", Hubs("a", 3) + "," + Hubs("b", 1) + "," + Hubs("b", 1), "b0"));
  EXPECT_EQ(doors.SysCmd(R"({"id":"c","type":"core.iochannel"})"), "[c] not loaded: " + OverBudget(1, 4, 4));
  EXPECT_EQ(doors.SysCmd(R"([{"id":"a0","type":"NONE"},{"id":"a1","type":"core.iochannel"}])"), "");
  EXPECT_FALSE(doors.Exists("a0"));
  EXPECT_TRUE(doors.Loaded("cmds0", R"({"id":"c","type":"core.iochannel"})", "c"));
  EXPECT_EQ(doors.SysCmd(R"({"id":"d","type":"core.iochannel"})"), "[d] not loaded: " + OverBudget(1, 4, 4));
}

// A load tester makes two threads a client, up to the bound of its clients: the bound holds over
// every tester of the host, so the budget of plug-ins does not multiply it, whichever door
// starts the runs.
TEST(OutsideBudget, LoadTestersShareOneBoundOfClients) {
  Doors doors({"-app-uuid=E2ELOADBOUND"}, {});
  doors.Start();
  const int threads = TaskCount(doors.Host().Pid());
  const auto tester = [](const std::string& id, const std::string& url, int clients) {
    return R"({"id":")" + id + R"(","type":"net.wsclt.test","conf":{"do":{"url":")" + url + R"(","client-n":)" +
           std::to_string(clients) + R"(,"secs":600,"sleepms":1000}}})";
  };
  EXPECT_EQ(doors.SysCmd(tester("t1", "ws://127.0.0.1:1/ws", 1)), "");
  const std::string full = "client-n 1000: at most 1000 clients may run at once, 1 run now";
  EXPECT_EQ(doors.SysCmd(tester("t2", "ws://127.0.0.1:1/ws", 1000)), full);
  for (const char* topic : Doors::kTopics) {
    EXPECT_EQ(doors.Command(topic, tester("t3", "ws://192.0.2.9/ws", 1000), 1), std::vector<std::string>{full})
        << topic;
  }
  EXPECT_LE(TaskCount(doors.Host().Pid()), threads + 8);
  // Emptying the running tester gives its client back.
  EXPECT_EQ(doors.SysCmd(R"({"id":"t1","type":"NONE"})"), "");
  EXPECT_EQ(doors.SysCmd(tester("t2", "ws://127.0.0.1:1/ws", 1001)),
            "client-n 1001: at most 1000 clients may run at once, 0 run now");
}

// A bare IPv6 authority was split at its last colon: dialled [::1]:P with "Host: ::1:P".
TEST(UrlAuthorities, AUrlWhoseAuthorityDoesNotReadIsDialledNowhereAndRefusedToRemoteManagers) {
  Doors doors({"-app-uuid=E2EURLS"}, {});
  doors.Start();
  const std::string forms[] = {"http://::1:64506/cmd", "http://2001:db8::1/", "http://example.com:80:90/",
                               "http://[::1/", "http://[::1]x/", "http://[127.0.0.1]/", "ws://::1:64506/ws"};
  for (const std::string& url : forms) {
    for (const char* topic : Doors::kTopics) {
      const std::vector<std::string> replies =
          doors.Command(topic, R"({"id":"u","type":"net.http.cache.clt","conf":{"url":")" + url + R"("}})", 1);
      ASSERT_EQ(replies.size(), 1u) << url;
      EXPECT_EQ(replies[0].find(Batch("u", "[net.http.cache.clt]类型的插件的目标地址无法确认:address ")), 0u)
          << url << " " << replies[0];
    }
  }
  for (const char* addr : {"::1:2101", "[::1:2101", "[caster]:2101"}) {
    const std::vector<std::string> replies =
        doors.Command("cmds1", R"({"id":"t","type":"comm.tcpclt","conf":{"remoteaddr":")" + std::string(addr) + R"("}})", 1);
    ASSERT_EQ(replies.size(), 1u) << addr;
    EXPECT_EQ(replies[0], Batch("t", "[comm.tcpclt]类型的插件的目标地址无法确认:address " + std::string(addr) +
                                         (addr[0] == '[' && addr[1] == 'c' ? ": brackets hold no IPv6 address"
                                          : addr[0] == '['                  ? ": bad brackets"
                                                                            : ": too many colons")));
  }
  EXPECT_FALSE(doors.Exists("u"));
  EXPECT_FALSE(doors.Exists("t"));
}

}  // namespace
