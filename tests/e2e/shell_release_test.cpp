// The shell runner and the directory lister of the real host, as an operator meets them: a
// runner re-typed while its command runs, a delayed start-up command whose runner is gone by
// its time, and a lister whose home holds a link to a folder outside it.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "e2e/support/control_requests.h"
#include "e2e/support/host_process.h"
#include "support/temp_dir.h"

namespace {

using e2e::Request;

// Children of pid (its threads' children) and whether any is a zombie.
struct Children {
  int live = 0;
  int zombies = 0;
};
Children ChildrenOf(pid_t pid) {
  Children out;
  for (const auto& task : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/task")) {
    std::ifstream in(task.path() / "children");
    for (pid_t child; in >> child;) {
      // A child reaped while it is read leaves no line (the stream's error, not a throw).
      std::ifstream stat("/proc/" + std::to_string(child) + "/stat");
      std::string text;
      if (!std::getline(stat, text)) continue;
      const size_t close = text.rfind(')');
      const char state = close != std::string::npos && close + 2 < text.size() ? text[close + 2] : '?';
      ++(state == 'Z' ? out.zombies : out.live);
    }
  }
  return out;
}

bool Exists(const std::string& path) { return ::access(path.c_str(), F_OK) == 0; }

TEST(ShellRelease, ARunnerReTypedWhileItsCommandRunsLeavesTheCommandToItsEnd) {
  const uint16_t port = e2e::FreeLoopbackPort();
  const std::string base = "http://127.0.0.1:" + std::to_string(port);
  e2e::HostProcess host(
      {.files = {{"conf.json", "[]"},
                 {"plugs/runner.json",
                  R"({"id":"runner","type":"core.shellrunner","conf":{"cache":{"long":{"cmd-line":)"
                  R"("touch started; while [ ! -e go ]; do sleep 0.05; done; touch finished"}}}})"},
                 {"plugs/later.json",
                  R"({"id":"later","type":"core.shellrunner","conf":{"cmd-line":"touch delayed","delay-secs":3}})"}},
       .args = {"-app-uuid=E2EREL", "-cmd-addr=127.0.0.1:" + std::to_string(port), "-config-file=conf.json"}});
  ASSERT_TRUE(host.Start().Ok());
  ASSERT_TRUE(e2e::WaitListening(port, true)) << host.Output();
  ASSERT_TRUE(e2e::WaitUntil([&] { return Request(base + "/plug/runner").status != "404"; }));  // plugs/ loaded
  EXPECT_EQ(e2e::Post(base + "/plug/runner/do?id=long&wait-secs=1").body, R"({"code":-1,"errcode":202,"id":"long","msg":"[long] still running after 1 s; its end is logged"})");
  ASSERT_TRUE(e2e::WaitUntil([&] { return Exists(host.File("started")); }));

  // Both runners are emptied from the files while the command runs and the delayed one waits.
  testsupport::WriteText(host.File("plugs/runner.json"), R"({"id":"runner","type":"NONE"})");
  testsupport::WriteText(host.File("plugs/later.json"), R"({"id":"later","type":"NONE"})");
  EXPECT_EQ(Request(base + "/sys/reload", "{}").body, R"({"code":0})");
  EXPECT_EQ(Request(base + "/plug/runner").status, "404");
  EXPECT_GE(ChildrenOf(host.Pid()).live, 1) << "the command goes on";
  EXPECT_TRUE(e2e::WaitUntil([&] { return Exists(host.File("delayed")); })) << host.Output();

  testsupport::WriteText(host.File("go"), "");
  EXPECT_TRUE(e2e::WaitUntil([&] { return Exists(host.File("finished")); }));
  EXPECT_TRUE(e2e::WaitUntil([&] {
    const Children c = ChildrenOf(host.Pid());
    return c.live == 0 && c.zombies == 0;
  })) << "every command is reaped";
  EXPECT_EQ(host.Output().find("dump"), std::string::npos) << host.Output();
  EXPECT_TRUE(host.Kill(SIGTERM).has_value());
}

TEST(ShellRelease, TheListerDoesNotFollowALinkOutOfItsHome) {
  const uint16_t port = e2e::FreeLoopbackPort();
  const std::string base = "http://127.0.0.1:" + std::to_string(port);
  testsupport::TempDir outside;
  testsupport::WriteText(outside.File("secret.txt"), "x");
  e2e::HostProcess host({.files = {{"plugs/lister.json", R"({"id":"lister","type":"core.shell.filelist.v0","conf":{"home":"home"}})"},
                                   {"home/sub/keep", "x"}},
                         .args = {"-app-uuid=E2ELIST", "-cmd-addr=127.0.0.1:" + std::to_string(port)}});
  ASSERT_TRUE(host.Start().Ok());
  ASSERT_TRUE(e2e::WaitListening(port, true)) << host.Output();
  std::filesystem::create_directory_symlink(outside.path(), host.File("home/out"));
  std::filesystem::create_directory_symlink("/etc", host.File("home/sub/etc"));
  std::filesystem::create_directory_symlink(host.File("home/sub"), host.File("home/inside"));
  struct Case {
    const char* path;
    const char* body;
  };
  const Case cases[] = {
      {"out", R"({"list":{}})"},
      {"sub/etc", R"({"list":{}})"},
      {"inside/etc", R"({"list":{}})"},
      {"out/../../", R"({"list":{}})"},
  };
  for (const Case& c : cases) EXPECT_EQ(Request(base + "/plug/lister/do?path=" + c.path).body, c.body) << c.path;
  // A link that stays inside the home is listed into; the links are entries of their folder.
  const std::string inside = Request(base + "/plug/lister/do?path=inside").body;
  EXPECT_NE(inside.find(R"("name":"keep")"), std::string::npos) << inside;
  EXPECT_NE(Request(base + "/plug/lister/do").body.find(R"("name":"out")"), std::string::npos);
  EXPECT_EQ(Request(base + "/plug/lister/do?path=out").body.find("secret"), std::string::npos);
  EXPECT_TRUE(host.Kill(SIGTERM).has_value());
}

}  // namespace
