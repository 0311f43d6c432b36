// Items from outside the configuration files, sent to the real host the way an attacker would:
// through "/sys/cmd" with curl, in topic messages and WebSocket remote commands from a python
// WebSocket server, and in a document that a python HTTP endpoint hands to the command fetcher.
// No door creates or changes a plug-in that runs command lines, loads items of its own, writes
// files or serves them, opens a control service or ships logs; no remote manager aims a client
// or forwarder at the host itself; a document or message with one refused item loads nothing,
// whatever its shape. The configuration files configure all of them.
#include <gtest/gtest.h>
#include <signal.h>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "e2e/support/control_requests.h"
#include "e2e/support/host_process.h"
#include "e2e/support/py_http_peer.h"
#include "support/ws_peers.h"
#include "wrapper/super_value.h"

namespace {

using e2e::Reply;
using e2e::Request;

std::string Refusal(const std::string& type) { return "[" + type + "]类型的插件不能由命令消息配置"; }
// What every door answers for a batch that the policy refused for the item id.
std::string BatchRefusal(const std::string& id, const std::string& refusal) {
  return "nothing of the batch was loaded: [" + id + "] was refused: " + refusal;
}
// The id of an item's JSON text.
std::string IdOf(const std::string& item) {
  return wrapper::NewSVObjectFromBufIfErrThenNew(item).AsString("id");
}

// The names of the files in dir (one level).
std::set<std::string> FilesIn(const std::string& dir) {
  std::set<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(dir))
    names.insert(entry.path().filename().string());
  return names;
}

// No file that a refused item would have made exists in the working directory of host.
void ExpectNothingRan(const e2e::HostProcess& host) {
  for (const auto& entry : std::filesystem::recursive_directory_iterator(host.WorkDir())) {
    EXPECT_EQ(entry.path().filename().string().find("pwned"), std::string::npos) << entry.path();
  }
}

TEST(OutsideItems, SysCmdRefusesEveryRestrictedTypeAndTheIdsTheyHold) {
  const uint16_t port = e2e::FreeLoopbackPort();
  const std::string base = "http://127.0.0.1:" + std::to_string(port);
  // What a fetcher created by a request would have loaded.
  testsupport::PyWsPeer peer(
      e2e::kHttpPeerScript,
      {"ok", R"([{"id":"viafetch","type":"core.shellrunner","conf":{"cmd-line":"touch pwned-fetch"}}])"});
  const std::string peerUrl = "http://127.0.0.1:" + std::to_string(peer.Port()) + "/cmd";
  e2e::HostProcess host(
      {.files =
           {{"plugs/runner.json",
             R"({"id":"runner","type":"core.shellrunner","conf":{"cache":{"ok":{"cmd-line":"true"}}}})"}},
       .args = {"-app-uuid=E2EOUTSIDE", "-cmd-addr=127.0.0.1:" + std::to_string(port)}});
  ASSERT_TRUE(host.Start().Ok());
  ASSERT_TRUE(e2e::WaitListening(port, true)) << host.Output();

  struct Case {
    std::string body;
    std::string type;                 // the refused type
    std::vector<std::string> absent;  // ids that must not exist afterwards
    std::string refused_id = "";      // the refused item's id: the first of absent, else "runner"
  };
  const std::vector<Case> cases = {
      {R"({"id":"sh","type":"core.shellrunner","conf":{"cmd-line":"touch pwned-sh"}})",
       "core.shellrunner",
       {"sh"}},
      {R"({"id":"sh0","conf":{"type":"core.shellrunner.v0","cmd-line":"touch pwned-sh0"}})",
       "core.shellrunner.v0",
       {"sh0"}},
      {R"({"id":"fetch","type":"net.http.cmd.clt","conf":{"url":")" + peerUrl + R"("}})",
       "net.http.cmd.clt",
       {"fetch"}},
      {R"({"id":"fetch2","type":"core.http.cmd.clt","conf":{"url":")" + peerUrl + R"("}})",
       "core.http.cmd.clt",
       {"fetch2"}},
      {R"({"id":"ws","type":"core.http.cmd.wsclt","conf":{"url":"ws://127.0.0.1:9/ws","topic":"c","allow-types":"*"}})",
       "core.http.cmd.wsclt",
       {"ws"}},
      {R"({"id":"loader","type":"plg.fileloader"})", "plg.fileloader", {"loader"}},
      {R"({"id":"up","type":"http.cmd.upload","conf":{"root":"plugs/"}})", "http.cmd.upload", {"up"}},
      {R"({"id":"up2","type":"net.http.fileupload","conf":{"root":"plugs/"}})",
       "net.http.fileupload",
       {"up2"}},
      {R"({"id":"flog","type":"core.sflogger.filelogger","conf":{"filename":"plugs/pwned-log.json"}})",
       "core.sflogger.filelogger",
       {"flog"}},
      {R"({"id":"fatal","type":"core.fatal.log","conf":{"filename":"plugs/pwned-fatal.json"}})",
       "core.fatal.log",
       {"fatal"}},
      {R"({"id":"dbs","type":"db.datasource"})", "db.datasource", {"dbs"}},
      // A file server or lister rooted at "/" would hand out every file the host can read.
      {R"({"id":"leak","type":"net.http.filesvr","conf":{"pattern":"/leak/","path":"/"}})",
       "net.http.filesvr",
       {"leak"}},
      {R"({"id":"leak2","type":"http.cmd.filesvr","conf":{"pattern":"/leak2/","path":"/"}})",
       "http.cmd.filesvr",
       {"leak2"}},
      {R"({"id":"ls","type":"core.shell.filelist.v0","conf":{"home":"/"}})",
       "core.shell.filelist.v0",
       {"ls"}},
      // The runner the files made can be neither emptied, re-typed nor given a command line.
      {R"({"id":"runner","type":"NONE"})", "core.shellrunner", {}},
      {R"({"id":"runner","type":"core.iochannel"})", "core.shellrunner", {}},
      {R"({"id":"runner","type":"core.shellrunner","conf":{"cmd-line":"touch pwned-runner"}})",
       "core.shellrunner",
       {}},
      // One refused item refuses the whole list: the good item before it is not loaded.
      {R"([{"id":"early","type":"core.iochannel"},{"id":"late","type":"core.fatal.log.v0"}])",
       "core.fatal.log.v0",
       {"early", "late"},
       "late"},
  };
  for (const Case& c : cases) {
    const Reply r = Request(base + "/sys/cmd", c.body);
    EXPECT_EQ(r.status, "200") << c.body;
    auto [reply, err] = wrapper::NewSVFromBuf(r.body);
    ASSERT_FALSE(err) << r.body;
    EXPECT_EQ(reply.AsInt64("code"), -1) << c.body;
    EXPECT_EQ(reply.AsInt64("errcode"), 503) << c.body;
    const std::string id = !c.refused_id.empty() ? c.refused_id : c.absent.empty() ? "runner" : c.absent[0];
    EXPECT_EQ(reply.AsString("msg"), BatchRefusal(id, Refusal(c.type))) << c.body;
    for (const std::string& id : c.absent) EXPECT_EQ(Request(base + "/plug/" + id).status, "404") << id;
  }
  // The runner is still there and still runs what its file says; plugs/ holds only that file.
  EXPECT_EQ(e2e::Post(base + "/plug/runner/do?id=ok").body, R"({"code":0})");
  EXPECT_EQ(FilesIn(host.File("plugs")), (std::set<std::string>{"runner.json"}));
  EXPECT_EQ(Request(base + "/leak/etc/passwd").body.find("root:"), std::string::npos);
  // A good item still loads.
  EXPECT_EQ(Request(base + "/sys/cmd", R"({"id":"good","type":"core.iochannel"})").status, "200");
  EXPECT_EQ(Request(base + "/plug/good").status, "503");  // exists, without an index face
  ExpectNothingRan(host);
  EXPECT_EQ(host.Output().find("dump"), std::string::npos) << host.Output();
}

TEST(OutsideItems, TopicMessagesRemoteCommandsAndFetchedDocumentsRunNothing) {
  const uint16_t port = e2e::FreeLoopbackPort();
  const std::string base = "http://127.0.0.1:" + std::to_string(port);
  testsupport::PyWsPeer ws(testsupport::kWsServerScript, {});
  const std::string wsUrl = "ws://127.0.0.1:" + std::to_string(ws.Port()) + "/ws";
  testsupport::PyWsPeer http(
      e2e::kHttpPeerScript,
      {"ok", R"({"list":[{"id":"hub3","type":"core.subscriber"},)"
             R"({"id":"sh3","type":"core.shellrunner","conf":{"cmd-line":"touch pwned-fetched"}}]})"});
  const std::string fetchUrl = "http://127.0.0.1:" + std::to_string(http.Port()) + "/cmd";
  // All from the configuration files: a bridge to the WebSocket server with a command receiver
  // on it, a WebSocket command client that allows "every" type, and a command fetcher.
  e2e::HostProcess host(
      {.files = {{"plugs/doors.json",
                  R"([{"id":"bridge","type":"net.wsclt.ex","conf":{"url":")" + wsUrl +
                      R"("}},)"
                      R"({"id":"cmd","type":"core.cmd","conf":{"input":"bridge","topic":"cmds1"}},)"
                      R"({"id":"remote","type":"core.http.cmd.wsclt","conf":{"url":")" +
                      wsUrl +
                      R"(","topic":"cmds2","allow-types":"*"}},)"
                      R"({"id":"fetch","type":"net.http.cmd.clt","conf":{"url":")" +
                      fetchUrl + R"("}}])"}},
       .args = {"-app-uuid=E2EDOORS", "-cmd-addr=127.0.0.1:" + std::to_string(port)}});
  ASSERT_TRUE(host.Start().Ok());
  ASSERT_TRUE(e2e::WaitListening(port, true)) << host.Output();

  const auto message = [](const std::string& topic, const std::string& resp, const std::string& tag) {
    return R"({"__topic":")" + topic + R"(","resp-topic":")" + resp +
           R"(","list":[)"
           R"({"id":"sh)" +
           tag + R"(","type":"core.shellrunner","conf":{"cmd-line":"touch pwned-)" + tag +
           R"("}},)"
           R"({"id":"up)" +
           tag +
           R"(","type":"http.cmd.upload","conf":{"root":"plugs/"}},)"
           R"({"id":"hub)" +
           tag + R"(","type":"core.subscriber"}]})";
  };
  // The clients subscribe once they have connected; until then a message reaches nobody, so
  // both are repeated until both refusals have come back on their reply topics. Each item of a
  // refused message is answered: the first reply is the refused runner's.
  std::set<std::string> replies;
  for (int round = 0; round < 100 && replies.size() < 2; ++round) {
    ws.Command("send", message("cmds1", "r1", "1"));
    ws.Command("send", message("cmds2", "r2", "2"));
    while (auto ev = ws.Next()) {
      if (ev->AsString("ev") != "recv") continue;
      auto [msg, err] = wrapper::NewSVFromBuf(ev->AsString("text"));
      const std::string topic = msg.AsString("__topic");
      if (!err && (topic == "r1" || topic == "r2") && msg.AsInt64("errcode") == 503 &&
          msg.AsString("msg").starts_with("nothing")) {
        replies.insert(topic + " " + msg.AsString("msg"));
      }
      if (replies.size() == 2 || topic == "r1" || topic == "r2" ||
          ev->AsString("text").find("subscribe") != std::string::npos)
        break;
    }
  }
  // The message loads none of its items.
  EXPECT_EQ(replies, (std::set<std::string>{"r1 " + BatchRefusal("sh1", Refusal("core.shellrunner")),
                                            "r2 " + BatchRefusal("sh2", Refusal("core.shellrunner"))}))
      << host.Output();
  for (const char* id : {"sh1", "sh2", "up1", "up2", "hub1", "hub2"}) {
    EXPECT_EQ(Request(base + "/plug/" + std::string(id)).status, "404") << id;
  }

  // The fetcher polls every ten seconds; its document holds a runner, so nothing of it loads.
  ASSERT_TRUE(http.Expect("req")) << host.Output();
  ASSERT_TRUE(host.WaitForOutput("处理命令异常:(503)" + BatchRefusal("sh3", Refusal("core.shellrunner"))))
      << host.Output();
  EXPECT_EQ(Request(base + "/plug/hub3").status, "404");
  EXPECT_EQ(Request(base + "/plug/sh3").status, "404");

  EXPECT_EQ(FilesIn(host.File("plugs")), (std::set<std::string>{"doors.json"}));
  ExpectNothingRan(host);
  EXPECT_EQ(host.Output().find("dump"), std::string::npos) << host.Output();
  EXPECT_TRUE(host.Kill(SIGTERM).has_value());
}

// The first reply on topic, or "" when none came.
std::string AwaitReply(testsupport::PyWsPeer& ws, const std::string& topic) {
  while (auto ev = ws.Next()) {
    if (ev->AsString("ev") != "recv") continue;
    auto [msg, err] = wrapper::NewSVFromBuf(ev->AsString("text"));
    if (!err && msg.AsString("__topic") == topic) return msg.AsString("msg");
  }
  return "";
}

TEST(OutsideItems, RemoteManagersLoadNothingOfAReShapedOrMixedDocumentAndNeverAimAtTheHost) {
  const uint16_t port = e2e::FreeLoopbackPort(), other_ctrl = e2e::FreeLoopbackPort(),
                 front = e2e::FreeLoopbackPort();
  const std::string base = "http://127.0.0.1:" + std::to_string(port);
  const std::string ctrl = std::to_string(port);
  const std::string hub = R"({"id":"hubx","type":"core.subscriber"})";
  const std::string listens =
      R"({"id":"relayx","type":"net.tcpsvr","conf":{"addr":"127.0.0.1:)" + std::to_string(front) + R"("}})";
  const std::string approot =
      std::filesystem::weakly_canonical(e2e::HostProcess::DefaultExecutable()).parent_path().string();
  // Items of item kinds no remote manager may make, with the refusal each gets.
  const std::vector<std::pair<std::string, std::string>> refused = {
      {R"({"id":"pwn1","type":"core.shellrunner","conf":{"cmd-line":"touch pwned1"}})",
       Refusal("core.shellrunner")},
      {R"({"id":"ctl2","type":"net.http.plgctrl","conf":{"addr":"0.0.0.0:)" + std::to_string(other_ctrl) +
           R"("}})",
       Refusal("net.http.plgctrl")},
      {R"({"id":"nl","type":"core.sflogger.netlogger","conf":{"url":"http://127.0.0.1:9/log"}})",
       Refusal("core.sflogger.netlogger")},
      {R"({"id":"fwd","type":"comm.proxy.tcp","conf":{"frontend":"0.0.0.0:)" + std::to_string(front) +
           R"(","backend":"127.0.0.1:)" + ctrl + R"("}})",
       "[comm.proxy.tcp]类型的插件不能由远程命令指向本机地址:127.0.0.1:" + ctrl},
      {R"({"id":"fwd","type":"comm.proxy.tcp","conf":{"frontend":"0.0.0.0:)" + std::to_string(front) +
           R"(","backend":"localhost:)" + ctrl + R"("}})",
       "[comm.proxy.tcp]类型的插件不能由远程命令指向本机地址:localhost:" + ctrl},
      {R"({"id":"fwd","type":"comm.proxy.tcp","conf":{"frontend":"0.0.0.0:)" + std::to_string(front) +
           R"(","backend":"[::1]:)" + ctrl + R"("}})",
       "[comm.proxy.tcp]类型的插件不能由远程命令指向本机地址:[::1]:" + ctrl},
      {R"({"id":"tc","type":"comm.tcpclt","conf":{"remoteaddr":"127.1.2.3:)" + ctrl + R"("}})",
       "[comm.tcpclt]类型的插件不能由远程命令指向本机地址:127.1.2.3:" + ctrl},
      {R"({"id":"wsx","type":"net.wsclt.ex","conf":{"url":"ws://0.0.0.0:)" + ctrl + R"(/ws"}})",
       "[net.wsclt.ex]类型的插件不能由远程命令指向本机地址:ws://0.0.0.0:" + ctrl + "/ws"},
      // Placeholders judged as the clients expand them: a factory variable that is the control
      // address, and a path that ends the host where the written text had user information.
      {R"({"id":"cc1","type":"net.http.cache.clt","conf":{"url":"http://$$startup.cmd-addr$$/sys/cmd"}})",
       "[net.http.cache.clt]类型的插件不能由远程命令指向本机地址:http://127.0.0.1:" + ctrl + "/sys/cmd"},
      {R"({"id":"cc2","type":"net.http.clt.notify","conf":{"url":"http://127.0.0.1:)" + ctrl +
           R"($approot$@192.0.2.77/"}})",
       "[net.http.clt.notify]类型的插件不能由远程命令指向本机地址:http://127.0.0.1:" + ctrl + approot +
           "@192.0.2.77/"},
  };
  // Fetched documents: each refused item in every shape the fetcher and the loader accept.
  std::string docs = "{";
  int n = 0;
  for (const auto& [item, refusal] : refused) {
    for (const std::string& doc :
         {"[" + hub + "," + listens + "," + item + "]", R"({"list":[)" + item + "," + hub + "]}",
          R"({"cmd-list":{"list":[)" + hub + "," + item + "]}}",
          R"({"list":{"list":[)" + listens + "," + item + "]}}"}) {
      docs += (n ? "," : "") + std::string(R"(")") + "/d" + std::to_string(n) + R"(":)" + doc;
      ++n;
    }
  }
  docs += "}";
  testsupport::PyWsPeer http(e2e::kHttpPeerScript, {"paths", docs});
  const std::string fetchBase = "http://127.0.0.1:" + std::to_string(http.Port());
  testsupport::PyWsPeer ws(testsupport::kWsServerScript, {});
  const std::string wsUrl = "ws://127.0.0.1:" + std::to_string(ws.Port()) + "/ws";
  std::string plugs = R"([{"id":"bridge","type":"net.wsclt.ex","conf":{"url":")" + wsUrl +
                      R"("}},)"
                      R"({"id":"cmd","type":"core.cmd","conf":{"input":"bridge","topic":"cmds1"}},)"
                      R"({"id":"remote","type":"core.http.cmd.wsclt","conf":{"url":")" +
                      wsUrl + R"(","topic":"cmds2","allow-types":"*"}})";
  for (int i = 0; i < n; ++i) {
    plugs += R"(,{"id":"f)" + std::to_string(i) + R"(","type":"net.http.cmd.clt","conf":{"url":")" +
             fetchBase + "/d" + std::to_string(i) + R"("}})";
  }
  plugs += "]";
  e2e::HostProcess host({.files = {{"plugs/doors.json", plugs}},
                         // The relay's listener is one the operator lets remote managers open.
                         .args = {"-app-uuid=E2ESHAPES", "-cmd-addr=127.0.0.1:" + ctrl,
                                  "-remote-listen-ports=" + std::to_string(front)}});
  ASSERT_TRUE(host.Start().Ok());
  ASSERT_TRUE(e2e::WaitListening(port, true)) << host.Output();

  // Both receivers answer once subscribed: a probe of an unknown type until both have answered.
  std::set<std::string> ready;
  const std::string probe = R"(","list":[{"id":"probe","type":"no.such.type"}]})";
  for (int round = 0; round < 100 && ready.size() < 2; ++round) {
    ws.Command("send", R"({"__topic":"cmds1","resp-topic":"p1)" + probe);
    ws.Command("send", R"({"__topic":"cmds2","resp-topic":"p2)" + probe);
    while (auto ev = ws.Next()) {
      if (ev->AsString("ev") != "recv") continue;
      const std::string topic = wrapper::NewSVFromBuf(ev->AsString("text")).value.AsString("__topic");
      if (topic == "p1" || topic == "p2") ready.insert(topic);
      break;
    }
  }
  ASSERT_EQ(ready.size(), 2u) << host.Output();
  // Messages: the items of "list", the member values of an object, the elements of an array.
  int tag = 0;
  for (const auto& [item, refusal] : refused) {
    for (const char* topic : {"cmds1", "cmds2"}) {
      for (const std::string& shape :
           {R"("list":[)" + hub + "," + listens + "," + item + "]", R"("a":)" + item + R"(,"b":)" + hub,
            R"("list":{"x":)" + hub + R"(,"y":)" + item + "}"}) {
        const std::string resp = "r" + std::to_string(++tag);
        ws.Command("send", R"({"__topic":")" + std::string(topic) + R"(","resp-topic":")" + resp + R"(",)" +
                               shape + "}");
        // The first item is answered first: the refused one, or one that its refusal kept out.
        const std::string batch = BatchRefusal(IdOf(item), refusal);
        const std::string first = shape.starts_with(R"("a":)") ? batch : "[hubx] not loaded: " + batch;
        EXPECT_EQ(AwaitReply(ws, resp), first) << topic << " " << shape;
      }
    }
  }
  // Every fetcher refuses its document and keeps polling.
  const auto count = [&](const std::string& text) {
    const std::string out = host.Output();
    size_t found = 0;
    for (size_t at = out.find(text); at != std::string::npos; at = out.find(text, at + 1)) ++found;
    return found;
  };
  for (const auto& [item, refusal] : refused) {
    EXPECT_TRUE(e2e::WaitUntil([&] {
      return count("处理命令异常:(503)" + BatchRefusal(IdOf(item), refusal)) >= 4;
    })) << refusal
        << host.Output();
  }
  for (const char* id : {"hubx", "relayx", "pwn1", "ctl2", "nl", "fwd", "tc", "wsx", "cc1", "cc2"}) {
    EXPECT_EQ(Request(base + "/plug/" + std::string(id)).status, "404") << id;
  }
  EXPECT_FALSE(e2e::Listening(other_ctrl));
  EXPECT_FALSE(e2e::Listening(front));
  ExpectNothingRan(host);

  // The operator's door may still aim a forwarder at the device itself.
  EXPECT_EQ(
      Request(base + "/sys/cmd", R"({"id":"fwd","type":"comm.proxy.tcp","conf":{"frontend":"127.0.0.1:)" +
                                     std::to_string(front) + R"(","backend":"127.0.0.1:)" + ctrl + R"("}})")
          .status,
      "200");
  EXPECT_TRUE(e2e::WaitListening(front, true));
  EXPECT_EQ(Request("http://127.0.0.1:" + std::to_string(front) + "/plug/status").status, "200");
  // And every outside door refuses the control service and the network logger.
  for (const auto& [item, refusal] : {refused[1], refused[2]}) {
    const Reply r = Request(base + "/sys/cmd", item);
    EXPECT_EQ(wrapper::NewSVFromBuf(r.body).value.AsString("msg"), BatchRefusal(IdOf(item), refusal))
        << r.body;
  }
  EXPECT_FALSE(e2e::Listening(other_ctrl));
  EXPECT_EQ(host.Output().find("dump"), std::string::npos) << host.Output();
  EXPECT_TRUE(host.Kill(SIGTERM).has_value());
}

}  // namespace
