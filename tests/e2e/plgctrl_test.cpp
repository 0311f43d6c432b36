// The plug-in control service of the real host, driven with curl on 127.0.0.1: its path table
// and texts, the host status, loads through "/sys/cmd", the configuration reload, the change-log
// page (also in headless Chromium), and moving the service to another port.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string_view>
#include <string>
#include <thread>
#include <vector>

#include "e2e/support/control_requests.h"
#include "e2e/support/host_process.h"
#include "platform/http_peers.h"
#include "support/headless_browser.h"

namespace {

using namespace std::chrono_literals;
using e2e::Reply;
using e2e::Request;
using e2e::WaitListening;

// Whether text is parts[0], digits, parts[1], digits ... parts[n-1]; the digit runs go to digits.
bool LiteralsAroundDigits(std::string_view text, const std::vector<std::string_view>& parts,
                          std::vector<std::string>& digits) {
  digits.clear();
  for (size_t i = 0; i < parts.size(); ++i) {
    if (!text.starts_with(parts[i])) return false;
    text.remove_prefix(parts[i].size());
    if (i + 1 == parts.size()) break;
    size_t n = 0;
    while (n < text.size() && text[n] >= '0' && text[n] <= '9') ++n;
    if (n == 0) return false;
    digits.emplace_back(text.substr(0, n));
    text.remove_prefix(n);
  }
  return text.empty();
}

// A host whose control service listens on a free loopback port.
struct ControlFixture : ::testing::Test {
  uint16_t port = e2e::FreeLoopbackPort();
  std::string base = "http://127.0.0.1:" + std::to_string(port);
  std::unique_ptr<e2e::HostProcess> host;

  void StartHost(std::map<std::string, std::string> files = {}, std::vector<std::string> extra = {}) {
    std::vector<std::string> args = {"-app-uuid=E2EWEB", "-cmd-addr=127.0.0.1:" + std::to_string(port)};
    args.insert(args.end(), extra.begin(), extra.end());
    host = std::make_unique<e2e::HostProcess>(e2e::HostOptions{.files = std::move(files), .args = std::move(args)});
    ASSERT_TRUE(host->Start().Ok());
    ASSERT_TRUE(WaitListening(port, true)) << host->Output();
  }
  void TearDown() override {
    if (host) {
      EXPECT_EQ(host->Output().find("dump"), std::string::npos) << host->Output();
    }
  }
};

TEST_F(ControlFixture, PathTableAndTexts) {
  StartHost();
  struct Case {
    const char* path;
    const char* status;
    const char* body;
  };
  const Case cases[] = {
      {"/plug/", "503", "invalid url()!\n"},
      {"/plug/nosuch", "404", "plug:nosuch not found!\n"},
      {"/plug/nosuch/status", "404", "plug:nosuch not found!\n"},
      // The service itself has no faces: every action ends at the missing index face.
      {"/plug/net.http.plgctrl", "503", "plug:net.http.plgctrl not support IHttpIndex\n"},
      {"/plug/net.http.plgctrl/", "503", "plug:net.http.plgctrl not support IHttpIndex\n"},
      {"/plug/net.http.plgctrl/Status/x", "503", "plug:net.http.plgctrl not support IHttpIndex\n"},
      {"/plug/net.http.plgctrl/other", "503", "plug:net.http.plgctrl not support IHttpIndex\n"},
      {"/plug/status?id=nosuch", "503", "plug:nosuch not found!\n"},
      {"/plug/status?id=net.http.plgctrl", "503", "plug:net.http.plgctrl not support IHttpStatus\n"},
      {"/plug/do?id=net.http.plgctrl", "503", "plug:net.http.plgctrl not support IHttpDo\n"},
      {"/plug/do", "503", "plug: not found!\n"},
      {"/plug", "404", "404 page not found\n"},
      {"/nothing/here", "404", "404 page not found\n"},
  };
  for (const Case& c : cases) {
    const Reply r = Request(base + c.path);
    EXPECT_EQ(r.status, c.status) << c.path;
    EXPECT_EQ(r.body, c.body) << c.path;
  }

  const Reply status = Request(base + "/plug/status");
  EXPECT_EQ(status.status, "200");
  std::vector<std::string> numbers;
  ASSERT_TRUE(LiteralsAroundDigits(status.body,
                                   {R"({"runsecs":)", R"(,"buildtime":")", R"(","uuid":"E2EWEB","addr":"127.0.0.1:)",
                                    R"(","timeunixsecs":)", "}"},
                                   numbers))
      << status.body;
  EXPECT_EQ(numbers[1].size(), 14u);
  EXPECT_LE(std::abs(std::stoll(numbers[3]) - static_cast<long long>(std::time(nullptr))), 60);

  for (const char* path : {"/plug/status/workers", "/plug/status/workers?id=nosuch", "/plug/status/cron"}) {
    const Reply r = Request(base + path);
    EXPECT_EQ(r.status, "200") << path;
    EXPECT_FALSE(r.body.empty()) << path;
  }
}

TEST_F(ControlFixture, SysCmdLoadsThroughTheOneCreationPath) {
  StartHost();
  struct Case {
    const char* body;
    const char* status;
    const char* reply;
  };
  const Case cases[] = {
      {R"({"id":"f1","type":"core.iochannel"})", "200", ""},  // a plug-in: no body
      {R"([{"id":"f2","type":"core.iochannel"},{"id":"f3","type":"core.iochannel"}])", "200", R"({"code":0})"},
      {R"({"id":"bad","type":"no.such.type"})", "200", R"({"code":-1,"errcode":0,"msg":"[no.such.type] is not registed!"})"},
      {R"({"id":"f1","type":"NONE"})", "200", R"({"code":0})"},
      // A body that does not parse is refused with the reader's error and where it stopped.
      {R"(not json)", "400",
       R"({"code":-1,"errcode":400,"msg":"\u8BF7\u6C42\u4F53\u4E0D\u662F\u6709\u6548\u7684JSON(\u4F4D\u7F6E0): \u65E0\u6548\u7684Json\u683C\u5F0F"})"},
  };
  for (const Case& c : cases) {
    const Reply r = Request(base + "/sys/cmd", c.body);
    EXPECT_EQ(r.status, c.status) << c.body;
    EXPECT_EQ(r.body, c.reply) << c.body;
  }
  // f1 was emptied, f2 stays.
  EXPECT_EQ(Request(base + "/plug/f1").status, "404");
  EXPECT_EQ(Request(base + "/plug/f2").body, "plug:f2 not support IHttpIndex\n");

  // The change log shows the loads of f1 alone when asked for f1, and every load (the failed
  // one of "bad" too) without an id.
  const Reply changed = Request(base + "/plug/changed?id=f1");
  EXPECT_EQ(changed.status, "200");
  EXPECT_NE(changed.body.find("var conf_rows = \"[{"), std::string::npos) << changed.body;
  EXPECT_NE(changed.body.find("td.title-conf{max-width:500px;min-width:500px;}"), std::string::npos);
  EXPECT_NE(changed.body.find("\\u0022type\\u0022:\\u0022NONE\\u0022"), std::string::npos) << changed.body;
  EXPECT_EQ(changed.body.find("bad"), std::string::npos);
  EXPECT_NE(Request(base + "/plug/changed").body.find("\\u0022id\\u0022:\\u0022bad\\u0022"), std::string::npos);

  // Re-typing the service itself to NONE from the files answers, then ends its listener.
  std::filesystem::create_directories(host->File("plugs"));
  testsupport::WriteText(host->File("plugs/ctl.json"), R"({"id":"net.http.plgctrl","type":"NONE"})");
  EXPECT_EQ(Request(base + "/sys/reload", "{}").status, "200");  // no configuration file: only plugs/
  EXPECT_TRUE(WaitListening(port, false));
  EXPECT_TRUE(host->Running());
}

TEST_F(ControlFixture, ChangeLogPageShowsAHostileIdAsText) {
  StartHost();
  const std::string hostile = "</script><script>document.title='owned'</script>";
  Request(base + "/sys/cmd", R"({"id":")" + hostile + R"(","type":"no.such.type"})");
  const plgtest::DomDump dump = plgtest::DumpDom(base + "/plug/changed");
  ASSERT_EQ(dump.exit_code, 0);
  EXPECT_NE(dump.dom.find("<title></title>"), std::string::npos) << dump.dom;
  EXPECT_NE(dump.dom.find("<td>&lt;/script&gt;&lt;script&gt;document.title='owned'&lt;/script&gt;</td>"),
            std::string::npos)
      << dump.dom;
  EXPECT_NE(dump.dom.find("<td class=\"title title-t\">time</td>"), std::string::npos) << dump.dom;
}

TEST_F(ControlFixture, SysReloadLoadsTheConfigurationFileAgain) {
  StartHost({{"conf.json", R"([{"id":"c1","type":"plg.fileloader"}])"}}, {"-config-file=conf.json"});
  EXPECT_EQ(Request(base + "/plug/c1").body, "plug:c1 not support IHttpIndex\n");
  testsupport::WriteText(host->File("conf.json"), R"([{"id":"c2","type":"plg.fileloader"}])");
  std::filesystem::create_directories(host->File("plugs"));
  testsupport::WriteText(host->File("plugs/p1.json"), R"({"id":"p1","type":"plg.fileloader"})");
  const Reply r = Request(base + "/sys/reload", "{}");
  EXPECT_EQ(r.body, R"({"code":0})");
  EXPECT_EQ(Request(base + "/plug/c2").status, "503");  // loaded: it exists, without faces
  EXPECT_EQ(Request(base + "/plug/p1").status, "503");  // the plugs folder was loaded again too

  testsupport::WriteText(host->File("conf.json"), R"({"id":)");
  const Reply bad = Request(base + "/sys/reload", "{}");
  EXPECT_EQ(bad.body.rfind(R"({"code":-1,"errcode":503,"msg":")", 0), 0u) << bad.body;
}

TEST_F(ControlFixture, MovingTheServiceFreesTheFirstPort) {
  StartHost();
  const uint16_t second = e2e::FreeLoopbackPort();
  std::filesystem::create_directories(host->File("plugs"));
  testsupport::WriteText(host->File("plugs/ctl.json"),
                         R"({"id":"net.http.plgctrl","type":"net.http.plgctrl","conf":{"addr":"127.0.0.1:)" +
                             std::to_string(second) + R"("}})");
  Request(base + "/sys/reload", "{}");
  ASSERT_TRUE(WaitListening(second, true)) << host->Output();
  EXPECT_TRUE(WaitListening(port, false));
  EXPECT_EQ(Request("http://127.0.0.1:" + std::to_string(second) + "/plug/").body, "invalid url()!\n");
  // The first port can be bound again at once (by a server that, like ours, reuses addresses
  // whose connections are still in TIME_WAIT).
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  const int on = 1;
  ASSERT_EQ(::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on), 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(port);
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  EXPECT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  ::close(fd);
}

}  // namespace
