// The real host tells the operator what it did at start: one host to a working directory, an
// identity file it did not write left alone, log generations that outlive a crash loop, flags
// that print the version or name a value that is not used, shell commands answered as still
// running, the configuration file loaded once, a GGA sentence completed.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "e2e/support/control_requests.h"
#include "e2e/support/host_process.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;

TEST(HostTruths, VersionPrintsAndStartsNothing) {
  for (const char* flag : {"-V", "-version", "--version"}) {
    SCOPED_TRACE(flag);
    e2e::HostProcess host({.args = {flag}});
    ASSERT_TRUE(host.Start().Ok());
    const auto status = host.WaitExit();
    ASSERT_TRUE(status.has_value()) << host.Output();
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << *status;
    EXPECT_EQ(host.Stdout().rfind("plghost ", 0), 0u) << host.Output();
    EXPECT_NE(host.Stdout().find(", build time "), std::string::npos) << host.Output();
    EXPECT_EQ(host.Output().find("appname:"), std::string::npos) << host.Output();
    EXPECT_FALSE(fs::exists(host.File("plghost.lock")));
  }
}

TEST(HostTruths, FlagsSayWhatIsNotUsed) {
  const uint16_t port = e2e::FreeLoopbackPort();
  e2e::HostProcess host({.args = {"-redial-max-secs=99999999999999999999", "-plgs=core.subscriber",
                                  "-cmd-addr=127.0.0.1:" + std::to_string(port)}});
  ASSERT_TRUE(host.Start().Ok());
  ASSERT_TRUE(host.WaitForOutput("workdir:")) << host.Output();
  EXPECT_EQ(host.Count("for flag -redial-max-secs: value out of range (the value is not used)"), 1)
      << host.Output();
  EXPECT_EQ(host.Count("-cmd-addr=127.0.0.1:" + std::to_string(port) + " not loaded: -plgs loaded 1 item(s)"),
            1)
      << host.Output();
  EXPECT_FALSE(e2e::Listening(port));
}

TEST(HostTruths, SecondHostInOneDirectoryRefusesNamingTheFirst) {
  const std::string xml =
      R"(<logging><filter><type>file</type><level>DEBUG</level><property name="filename">log/app.log</property></filter>)"
      R"(<filter><type>console</type><level>DEBUG</level></filter></logging>)";
  e2e::HostProcess first({.files = {{"log.xml", xml}}});
  ASSERT_TRUE(first.Start().Ok());
  ASSERT_TRUE(first.WaitForOutput("workdir:")) << first.Output();
  e2e::HostProcess second({.workdir = first.WorkDir()});
  ASSERT_TRUE(second.Start().Ok());
  const auto status = second.WaitExit();
  ASSERT_TRUE(status.has_value()) << second.Output();
  EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 1) << *status;
  EXPECT_NE(second.Stderr().find("another host (process " + std::to_string(first.Pid()) +
                                 ") runs in this working directory"),
            std::string::npos)
      << second.Output();
  // The first host's log files were not rotated by the second.
  EXPECT_FALSE(fs::exists(first.File("log/app-STATE.log.1")));
  EXPECT_TRUE(first.Running());
}

TEST(HostTruths, IdentityFileTheHostDidNotWriteIsLeftAlone) {
  struct Case {
    std::string name;
    std::string content;  // "<dir>": a directory
  };
  const Case cases[] = {
      {"u.txt", "dev-01"},
      {"app.config.json", R"([{"id":"hub","type":"core.subscriber"}])"},
      {"big.bin", std::string(10 * 1024, 'A')},
      {"iddir", "<dir>"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testsupport::TempDir dir;
    if (c.content == "<dir>") {
      fs::create_directory(dir.path() + "/" + c.name);
    } else {
      std::ofstream(dir.path() + "/" + c.name, std::ios::binary) << c.content;
    }
    std::string ids[2];
    for (std::string& id : ids) {
      e2e::HostProcess host({.args = {"-uuidfile=" + c.name}, .workdir = dir.path()});
      ASSERT_TRUE(host.Start().Ok());
      ASSERT_TRUE(host.WaitForOutput("workdir:")) << host.Output();
      EXPECT_EQ(host.Count("uuidfile " + c.name + " "), 1) << host.Output();
      EXPECT_EQ(host.Count("is not kept across starts"), 1) << host.Output();
      id = host.TextAfter("appuuid:");
      ASSERT_TRUE(host.Kill(SIGTERM).has_value());
    }
    if (c.content != "<dir>") {
      EXPECT_EQ(testsupport::ReadText(dir.path() + "/" + c.name), c.content);
    }
    EXPECT_NE(ids[0], ids[1]);
  }
  // A file the host writes keeps the identity, without a warning.
  testsupport::TempDir dir;
  std::string ids[2];
  for (std::string& id : ids) {
    e2e::HostProcess host({.args = {"-uuidfile=id.uuid"}, .workdir = dir.path()});
    ASSERT_TRUE(host.Start().Ok());
    ASSERT_TRUE(host.WaitForOutput("workdir:")) << host.Output();
    EXPECT_EQ(host.Count("uuidfile id.uuid"), 0) << host.Output();
    id = host.TextAfter("appuuid:");
    ASSERT_TRUE(host.Kill(SIGTERM).has_value());
  }
  EXPECT_EQ(ids[0], ids[1]);
}

TEST(HostTruths, CrashLoopKeepsTheLastRunThatLived) {
  testsupport::TempDir dir;
  const std::string xml =
      R"(<logging><filter><type>file</type><level>DEBUG</level><property name="filename">log/app.log</property></filter>)"
      R"(<filter><type>console</type><level>DEBUG</level></filter></logging>)";
  std::ofstream(dir.path() + "/log.xml") << xml;
  fs::create_directory(dir.path() + "/log");
  // The run before the loop lived for an hour: its record and its STATE file.
  const int64_t hour_ago = static_cast<int64_t>(::time(nullptr)) - 3600;
  std::ofstream(dir.path() + "/plghost.lock") << "pid 1\nstarted " << hour_ago << ".0\nlived 1\n";
  std::ofstream(dir.path() + "/log/app-STATE.log") << "the long run's last words\n";
  constexpr int kQuickStarts = 30;
  for (int i = 0; i < kQuickStarts; ++i) {
    e2e::HostProcess host({.args = {"-app-uuid=Q" + std::to_string(i)}, .workdir = dir.path()});
    ASSERT_TRUE(host.Start().Ok());
    ASSERT_TRUE(host.WaitForOutput("workdir:")) << host.Output();
    ASSERT_TRUE(e2e::WaitUntil([&] {
      const std::string live = testsupport::ReadText(dir.path() + "/log/app-STATE.log");
      return live.find("appuuid:Q" + std::to_string(i) + " ") != std::string::npos &&
             live.find("workdir:") != std::string::npos;
    }));
    ASSERT_TRUE(host.Kill(SIGKILL).has_value());
  }
  EXPECT_EQ(testsupport::ReadText(dir.path() + "/log/app-STATE.log.1"), "the long run's last words\n");
  EXPECT_FALSE(fs::exists(dir.path() + "/log/app-STATE.log.2"));
  // The short set holds the first lines of the last 20 failing runs, newest first.
  for (int k = 1; k <= 20; ++k) {
    const std::string text =
        testsupport::ReadText(dir.path() + "/log/app-STATE.log.short." + std::to_string(k));
    EXPECT_NE(text.find("appuuid:Q" + std::to_string(kQuickStarts - 1 - k) + " "), std::string::npos)
        << k << "\n"
        << text;
    EXPECT_LE(text.size(), 64u * 1024);
  }
  EXPECT_FALSE(fs::exists(dir.path() + "/log/app-STATE.log.short.21"));
}

// A listener on a free loopback port; Accept waits for one client.
struct CasterListener {
  CasterListener() {
    fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    for (int tries = 0; tries < 20; ++tries) {
      port = e2e::FreeLoopbackPort();
      addr.sin_port = htons(port);
      if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) break;
    }
    ::listen(fd, 4);
  }
  ~CasterListener() {
    if (client >= 0) ::close(client);
    ::close(fd);
  }
  // What the client sent until text holds want (or the hang guard).
  std::string ReadUntil(const std::string& want) {
    std::string got;
    const auto deadline = std::chrono::steady_clock::now() + e2e::kHangGuard;
    while (got.find(want) == std::string::npos && std::chrono::steady_clock::now() < deadline) {
      pollfd p{client >= 0 ? client : fd, POLLIN, 0};
      if (::poll(&p, 1, 500) <= 0) continue;
      if (client < 0) {
        client = ::accept4(fd, nullptr, nullptr, SOCK_CLOEXEC);
        continue;
      }
      char buf[1024];
      const ssize_t n = ::read(client, buf, sizeof buf);
      if (n <= 0) break;
      got.append(buf, static_cast<size_t>(n));
    }
    return got;
  }
  int fd = -1, client = -1;
  uint16_t port = 0;
};

uint8_t GgaChecksum(std::string_view body) {
  uint8_t sum = 0;
  for (const char c : body) sum ^= static_cast<uint8_t>(c);
  return sum;
}

TEST(HostTruths, GgaSentenceWithoutChecksumIsCompleted) {
  const std::string body = "GPGGA,123519,1111.111,N,01131.000,E,1,08,0.9,545.4,M,46.9,M,,";
  for (const std::string& configured : {"$" + body, body}) {
    SCOPED_TRACE(configured);
    CasterListener caster;
    const std::string item = R"({"id":"clt","type":"comm.tcpclt","conf":{"remoteaddr":"127.0.0.1:)" +
                             std::to_string(caster.port) + R"(","nmea":")" + configured + R"("}})";
    e2e::HostProcess host({.files = {{"plugs/c.json", item}}});
    ASSERT_TRUE(host.Start().Ok());
    const std::string got = caster.ReadUntil("\r\n");
    ASSERT_TRUE(got.ends_with("\r\n")) << got;
    const std::string sentence = got.substr(0, got.size() - 2);
    ASSERT_EQ(sentence.rfind("$GPGGA,", 0), 0u) << sentence;
    ASSERT_GE(sentence.size(), 4u);
    const std::string sent_body = sentence.substr(1, sentence.size() - 4);
    char sum[3];
    std::snprintf(sum, sizeof sum, "%02X", GgaChecksum(sent_body));
    EXPECT_EQ(sentence.substr(sentence.size() - 3), std::string("*") + sum) << sentence;
    EXPECT_EQ(sent_body.find(",123519,"), std::string::npos) << "the time is renewed: " << sentence;
    EXPECT_EQ(host.Count("is no GGA sentence"), 0) << host.Output();
  }
  // A text that is no GGA sentence goes out as it is, said once.
  CasterListener caster;
  const std::string item = R"({"id":"clt","type":"comm.tcpclt","conf":{"remoteaddr":"127.0.0.1:)" +
                           std::to_string(caster.port) + R"(","nmea":"hello caster"}})";
  e2e::HostProcess host({.files = {{"plugs/c.json", item}}});
  ASSERT_TRUE(host.Start().Ok());
  EXPECT_EQ(caster.ReadUntil("hello caster"), "hello caster");
  EXPECT_EQ(host.Count(R"(nmea "hello caster" is no GGA sentence: it is sent unchanged)"), 1)
      << host.Output();
}

TEST(HostTruths, ShellCommandStillRunningIsNoSuccess) {
  const uint16_t port = e2e::FreeLoopbackPort();
  const std::string runner = R"({"id":"runner","type":"core.shellrunner","conf":{"wait-secs":1,"cache":{)"
                             R"("latefail":{"cmd-line":"sleep 3; exit 7"},"quick":{"cmd-line":"exit 0"}}}})";
  e2e::HostProcess host(
      {.files = {{"plugs/r.json", runner}}, .args = {"-cmd-addr=127.0.0.1:" + std::to_string(port)}});
  ASSERT_TRUE(host.Start().Ok());
  ASSERT_TRUE(e2e::WaitListening(port, true)) << host.Output();
  const std::string base = "http://127.0.0.1:" + std::to_string(port) + "/plug/runner/do?id=";
  EXPECT_EQ(e2e::Post(base + "quick").body, R"({"code":0})");
  // The configured wait (1 s) holds; the request's own wins when given.
  for (const std::string& query : {std::string("latefail"), std::string("latefail&wait-secs=1")}) {
    const e2e::Reply reply = e2e::Post(base + query);
    EXPECT_NE(reply.body.find(R"("errcode":202)"), std::string::npos) << reply.body;
    EXPECT_NE(reply.body.find(R"("id":"latefail")"), std::string::npos) << reply.body;
    EXPECT_NE(reply.body.find("still running after 1 s"), std::string::npos) << reply.body;
  }
  ASSERT_TRUE(host.WaitForCount("exit status 7", 2)) << host.Output();
  EXPECT_EQ(host.Count("[WARN] 执行命令(sleep 3; exit 7)异常:exit status 7"), 2) << host.Output();
}

TEST(HostTruths, ConfigFileLoadsOnceAtStartAndReload) {
  const uint16_t port = e2e::FreeLoopbackPort();
  const std::string config = R"([{"id":"runner","type":"core.shellrunner","conf":{"cmd-line":"true"}}])";
  e2e::HostProcess host(
      {.files = {{"app.config.json", config},
                 {"plugs/config-file.json", R"({"id":"loader","type":"plg.fileloader"})"}},
       .args = {"-cmd-addr=127.0.0.1:" + std::to_string(port), "-config-file=app.config.json"}});
  ASSERT_TRUE(host.Start().Ok());
  ASSERT_TRUE(host.WaitForOutput("workdir:")) << host.Output();
  EXPECT_EQ(host.Count("config file(app.config.json) already loaded in this start or reload"), 1)
      << host.Output();
  ASSERT_TRUE(host.WaitForCount("准备执行命令:true", 1)) << host.Output();
  EXPECT_EQ(e2e::Post("http://127.0.0.1:" + std::to_string(port) + "/sys/reload").body, R"({"code":0})");
  // The reply can come before the logger's thread has written the reload's lines: wait for them.
  ASSERT_TRUE(host.WaitForCount("config file(app.config.json) already loaded in this start or reload", 2))
      << host.Output();
  ASSERT_TRUE(host.WaitForCount("准备执行命令:true", 2)) << host.Output();
  // One loader line and one run for the start and for the reload, no more: the reload's run
  // is logged after its loader line, so by now a second run of either would be there too.
  EXPECT_EQ(host.Count("config file(app.config.json) already loaded in this start or reload"), 2)
      << host.Output();
  EXPECT_EQ(host.Count("准备执行命令:true"), 2) << host.Output();
}

}  // namespace
