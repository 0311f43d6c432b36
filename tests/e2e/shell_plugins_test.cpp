// The shell runner and the directory lister of the real host, configured from its "plugs"
// directory and driven through the control service's action route with curl on 127.0.0.1.
#include <gtest/gtest.h>

#include <unistd.h>

#include <string>

#include "e2e/support/host_process.h"
#include "platform/http_peers.h"

namespace {

// "<status> <body>" of one request with the given curl arguments.
std::string Fetch(const std::string& args, const std::string& url) {
  const std::string out = plgtest::Curl(args + " -w ' %{http_code}' '" + url + "'").out;
  const size_t cut = out.rfind(' ');
  return cut == std::string::npos ? out : out.substr(cut + 1) + " " + out.substr(0, cut);
}

// Listing reads: any method. Running a command changes state: POST only.
std::string Get(const std::string& url) { return Fetch("", url); }
std::string Post(const std::string& url) { return Fetch("-X POST", url); }

TEST(ShellPlugins, RunConfiguredCommandsAndListTheHomeDirectoryOnly) {
  const uint16_t port = e2e::FreeLoopbackPort();
  const std::string base = "http://127.0.0.1:" + std::to_string(port);
  e2e::HostProcess host(e2e::HostOptions{
      .files = {{"plugs/runner.json",
                 R"({"id":"runner","type":"core.shellrunner","conf":{"cache":{"hello":{"cmd-line":"printf hi > home/out.txt"},"fail":{"cmd-line":"exit 2"}}}})"},
                {"plugs/lister.json", R"({"id":"lister","type":"core.shell.filelist.v0","conf":{"home":"home"}})"},
                {"home/sub/keep", "x"}},
      .args = {"-app-uuid=E2ESHELL", "-cmd-addr=127.0.0.1:" + std::to_string(port)}});
  ASSERT_TRUE(host.Start().Ok());

  std::string first;
  for (int i = 0; i < 200 && (first = Post(base + "/plug/runner/do?id=hello")).rfind("200", 0) != 0; ++i) {
    ::usleep(50000);  // the service's listener comes up on a thread of its own
  }
  EXPECT_EQ(first, R"(200 {"code":0})");
  EXPECT_EQ(Post(base + "/plug/runner/do?id=fail"), R"(200 {"code":-1,"errcode":503,"msg":"exit status 2"})");
  EXPECT_EQ(Post(base + "/plug/runner/do?id=rm%20-rf%20home"), "503 cmd is not found!\n");
  EXPECT_EQ(Get(base + "/plug/runner/do?id=hello"), "405 405 Method Not Allowed\n");

  const std::string sub = Get(base + "/plug/lister/do?path=sub");
  EXPECT_EQ(sub.rfind(R"(200 {"list":[{"name":"keep","last-modify":)", 0), 0u) << sub;
  EXPECT_TRUE(sub.ends_with(R"(,"size":1}]})")) << sub;
  EXPECT_EQ(Get(base + "/plug/lister/do?path=../plugs"), R"(200 {"list":{}})");
  EXPECT_EQ(Get(base + "/plug/lister/do?path=sub/../../plugs"), R"(200 {"list":{}})");
  EXPECT_NE(Get(base + "/plug/lister/do").find(R"("name":"out.txt")"), std::string::npos);
  EXPECT_EQ(host.Output().find("dump"), std::string::npos) << host.Output();
}

}  // namespace
