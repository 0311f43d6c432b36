// What outside peers put into the real host's log lines, read back from the console and from the
// log files: no secret (items of remote commands, a client's URL with user:password and a
// token, dialled and failing over and over) and no raw control character (a peer's topic name,
// an item's type) that could forge a line or drive the operator's terminal.
#include <gtest/gtest.h>
#include <signal.h>

#include <filesystem>
#include <string>

#include "e2e/support/control_requests.h"
#include "e2e/support/host_process.h"
#include "support/temp_dir.h"
#include "support/ws_peers.h"

namespace {

namespace fs = std::filesystem;

// Each line of text that is not "[LEVEL] ...": a forged one.
std::string ForeignLines(const std::string& text) {
  std::string foreign;
  for (size_t at = 0, nl; (nl = text.find('\n', at)) != std::string::npos; at = nl + 1) {
    const std::string line = text.substr(at, nl - at);
    bool ours = false;
    for (const char* level : {"[DEBG] ", "[INFO] ", "[WARN] ", "[EROR] "}) ours = ours || line.rfind(level, 0) == 0;
    if (!ours) foreign += line + "\n";
  }
  return foreign;
}

TEST(LogLines, CarryNoSecretAndNoRawControlCharacterFromOutside) {
  const uint16_t port = e2e::FreeLoopbackPort(), closed = e2e::FreeLoopbackPort();
  const std::string ws_url = "ws://127.0.0.1:" + std::to_string(port) + "/ws";
  const std::string secret_url = "ws://bob:Hunter2@127.0.0.1:" + std::to_string(closed) + "/x?token=T0k3n&key=K3y&n=1";
  const std::string xml =
      R"(<logging><filter><type>console</type><level>DEBUG</level><property name="format">[%L] %M</property></filter>)"
      R"(<filter><type>file</type><level>DEBUG</level><property name="filename">log/app.log</property>)"
      R"(<property name="format">[%L] %M</property></filter></logging>)";
  e2e::HostProcess host({.files = {{"log.xml", xml},
                                   {"plugs/ws.json", R"({"id":"wssvr","type":"http.cmd.wssvr","conf":{"wsurl":"/ws"}})"},
                                   {"plugs/cmd.json", R"({"id":"remote","type":"core.http.cmd.wsclt","conf":{"url":")" +
                                                          ws_url + R"(","topic":"cmds"}})"},
                                   {"plugs/wex.json", R"({"id":"wex","type":"net.wsclt.ex","conf":{"url":")" + secret_url + R"("}})"}},
                         .args = {"-cmd-addr=127.0.0.1:" + std::to_string(port)}});
  ASSERT_TRUE(host.Start().Ok());
  ASSERT_TRUE(e2e::WaitListening(port, true)) << host.Output();
  ASSERT_TRUE(host.WaitForCount("加载插件:", 3)) << host.Output();  // the three plugs files

  // A remote manager sends an item with a password; the receiver logs the command and the item.
  testsupport::PyWsPeer manager(testsupport::kWsClientScript, {ws_url, "http://127.0.0.1:" + std::to_string(port)});
  ASSERT_TRUE(manager.Expect("open")) << host.Output();
  const std::string command =
      R"({"__topic":"cmds","list":[{"id":"tc9","type":"core.subscriber","conf":{"password":"Hunter2","topic":"t"}}]})";
  ASSERT_TRUE(e2e::WaitUntil([&] {
    manager.Command("send", command);  // until the receiver has subscribed
    return host.Count("插件[tc9]") > 0;
  })) << host.Output();
  // A peer subscribes to a topic whose name holds a line break and a terminal escape.
  manager.Command("send", "{\"__topic\":\"/cmd\",\"cmd\":\"subscribe\",\"channels\":\"x\\n[EROR] forged\\u001b[2J\"}");
  ASSERT_TRUE(host.WaitForOutput("forged")) << host.Output();
  // An item whose type holds the same, through the control service.
  const auto reply = e2e::Request("http://127.0.0.1:" + std::to_string(port) + "/sys/cmd",
                                  "[{\"id\":\"bad1\",\"type\":\"t\\r\\n[EROR] forged type\\u001b[2J\"}]");
  EXPECT_FALSE(reply.status.empty());
  // The client with a secret in its URL fails to dial and says so.
  ASSERT_TRUE(host.WaitForOutput("ws://bob:****@127.0.0.1:")) << host.Output();
  ASSERT_TRUE(host.Kill(SIGTERM).has_value());  // writes every queued line

  std::string files;
  for (const auto& e : fs::directory_iterator(host.File("log"))) files += testsupport::ReadText(e.path().string());
  for (const auto& [where, text] : {std::pair<std::string, std::string>{"console", host.Stdout()}, {"files", files}}) {
    SCOPED_TRACE(where);
    for (const char* secret : {"Hunter2", "T0k3n", "K3y"}) EXPECT_EQ(text.find(secret), std::string::npos) << secret << "\n" << text;
    EXPECT_NE(text.find(R"("conf":{"password":"****","topic":"t"})"), std::string::npos) << text;
    EXPECT_NE(text.find("ws://bob:****@127.0.0.1:" + std::to_string(closed) + "/x?token=****&key=****&n=1"),
              std::string::npos)
        << text;
    EXPECT_EQ(text.find('\x1b'), std::string::npos) << "a raw terminal escape";
    EXPECT_NE(text.find("x\\n[EROR] forged\\x1b[2J"), std::string::npos) << text;
    EXPECT_NE(text.find("t\\r\\n[EROR] forged type\\x1b[2J"), std::string::npos) << text;
    EXPECT_EQ(ForeignLines(text), "") << "lines that do not come from the logger's pattern";
  }
}

}  // namespace
