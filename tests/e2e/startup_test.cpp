// The start of the real host: its STATE lines, the loads from "-plgs" and from the "plugs"
// folder with their failure texts, the configuration file, the identity file, and the end by
// signal with the queued log lines written.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <filesystem>

#include "e2e/support/host_process.h"
#include "support/temp_dir.h"

namespace {

bool IsDigits(const std::string& s) { return !s.empty() && s.find_first_not_of("0123456789") == std::string::npos; }

// Ends the host with SIGTERM and expects it to have written its last line first.
void TerminateAndExpectFlush(e2e::HostProcess& host) {
  const pid_t pid = host.Pid();
  ASSERT_GT(pid, 0);
  const auto status = host.Kill(SIGTERM);
  ASSERT_TRUE(status.has_value());
  EXPECT_TRUE(WIFSIGNALED(*status) && WTERMSIG(*status) == SIGTERM) << *status;
  EXPECT_TRUE(host.WaitForOutput("signal 15, exiting")) << host.Output();
}

TEST(HostStartup, LoadsFlagsAndPlugsFilesAndStaysUp) {
  e2e::HostProcess host({
      .files =
          {
              {"plugs/good.json", R"({"list":[{"id":"g1","type":"plg.fileloader"},{"id":"g2","type":"NONE"}]})"},
              {"plugs/second_fails.json",
               R"([{"id":"s1","type":"plg.fileloader"},{"id":"s2","type":"no.such.type"},{"id":"s3","type":"plg.fileloader"}])"},
              {"plugs/malformed.json", R"({"id":"m1","type":)"},
              {"plugs/upper.JSON", R"({"id":"u1","type":"no.such.upper"})"},
              {"plugs/no_id.json", R"({"type":"plg.fileloader"})"},
              {"plugs/sub/nested.json", R"({"id":"n1","type":"no.such.nested"})"},
          },
      .args = {"-app-uuid=E2E123", "-plgs=plg.fileloader,no.such.plg"},
  });
  ASSERT_TRUE(host.Start().Ok());
  ASSERT_TRUE(host.WaitForOutput("workdir:")) << host.Output();

  EXPECT_EQ(host.TextAfter("appname:"), "plghost");
  EXPECT_EQ(host.TextAfter("approot:"), std::filesystem::path(e2e::HostProcess::DefaultExecutable()).parent_path().string());
  EXPECT_EQ(host.TextAfter("appuuid:"), "E2E123");
  const std::string build_time = host.TextAfter("build-time:");
  EXPECT_TRUE(IsDigits(build_time) && build_time.size() == 14) << build_time;
  EXPECT_EQ(host.TextAfter("debug-mod:"), "1");
  EXPECT_EQ(host.TextAfter("workdir:"), host.WorkDir() + "/");

  const std::string out = host.Output();
  EXPECT_NE(out.find("加载插件异常:[no.such.plg] is not registed!"), std::string::npos);
  EXPECT_NE(out.find("加载插件:1, 文件:plugs/good.json"), std::string::npos);
  EXPECT_NE(out.find("加载[plugs/second_fails.json]创建插件出现异常:[no.such.type] is not registed!\n:配置:"),
            std::string::npos);
  EXPECT_NE(out.find("加载插件:1, 文件:plugs/second_fails.json"), std::string::npos);  // s3 not tried
  EXPECT_NE(out.find("加载[plugs/malformed.json]配置异常:"), std::string::npos);
  EXPECT_NE(out.find("配置[{"), std::string::npos);  // the item without id, skipped
  EXPECT_NE(out.find("忽略,没有指定id"), std::string::npos);
  EXPECT_NE(out.find("加载插件:0, 文件:plugs/no_id.json"), std::string::npos);
  EXPECT_EQ(out.find("no.such.upper"), std::string::npos);   // ".JSON" is not loaded
  EXPECT_EQ(out.find("no.such.nested"), std::string::npos);  // nor are subfolders
  // Debug mode 1 logs the command line first.
  EXPECT_NE(out.find("args: [" + e2e::HostProcess::DefaultExecutable() + " -app-uuid=E2E123 "), std::string::npos);

  EXPECT_TRUE(host.Running());
  TerminateAndExpectFlush(host);
}

TEST(HostStartup, ConfigFileIsLoadedWhenNoPlgsElementLoaded) {
  // The file names itself through a file-loader item: it is loaded once, not without end.
  e2e::HostProcess host({
      .files = {{"app.config.json", R"([{"id":"loader","type":"plg.fileloader"},{"id":"c2","type":"no.such.conf"}])"}},
      .args = {"-plgs=no.such.plg", "-config-file=app.config.json"},
  });
  ASSERT_TRUE(host.Start().Ok());
  ASSERT_TRUE(host.WaitForOutput("workdir:")) << host.Output();
  const std::string out = host.Output();
  EXPECT_NE(out.find("加载插件异常:[no.such.plg] is not registed!"), std::string::npos);
  // Inside the start's load round the loader finds the file loaded already.
  EXPECT_EQ(host.Count("config file(app.config.json) already loaded in this start or reload: not loaded again"), 1) << out;
  EXPECT_EQ(host.Count("创建插件异常:[no.such.conf] is not registed!"), 1) << out;
  TerminateAndExpectFlush(host);
}

TEST(HostStartup, MissingConfigFileIsReported) {
  e2e::HostProcess host({.args = {"-config-file=absent.json"}});
  ASSERT_TRUE(host.Start().Ok());
  ASSERT_TRUE(host.WaitForOutput("workdir:")) << host.Output();
  EXPECT_EQ(host.Count("config file(absent.json) parse err:"), 1) << host.Output();
  TerminateAndExpectFlush(host);
}

// Configuration files are regular files: a device named as the configuration file, and a FIFO
// that no one writes in plugs/ and as log.xml, are each refused with a line naming them, and the
// start goes on to load what follows them.
TEST(HostStartup, ConfigurationFilesThatAreNoRegularFilesAreSkipped) {
  testsupport::TempDir dir;
  std::filesystem::create_directories(dir.File("plugs"));
  for (const char* name : {"plugs/x.json", "log.xml"}) ASSERT_EQ(::mkfifo(dir.File(name).c_str(), 0600), 0) << name;
  e2e::HostProcess host({.files = {{"plugs/y.json", R"({"id":"y1","type":"plg.fileloader"})"}},
                         .args = {"-config-file=/dev/zero"},
                         .workdir = dir.path()});
  ASSERT_TRUE(host.Start().Ok());
  ASSERT_TRUE(host.WaitForOutput("加载插件:1, 文件:plugs/y.json")) << host.Output();
  EXPECT_GE(host.Count("read /dev/zero: not a regular file"), 1) << host.Output();
  EXPECT_EQ(host.Count("加载[plugs/x.json]配置异常:read plugs/x.json: not a regular file"), 1) << host.Output();
  EXPECT_EQ(host.Count("Could not open \"log.xml\" for reading: not a regular file"), 1) << host.Output();
  EXPECT_TRUE(host.Running());
  TerminateAndExpectFlush(host);
}

// A configuration file past the host's bound is refused with that bound instead of being read
// until memory runs out.
TEST(HostStartup, AnOversizeFileIsReadOnlyUpToTheBound) {
  testsupport::TempDir dir;
  testsupport::WriteText(dir.File("big.json"), "");
  std::filesystem::resize_file(dir.File("big.json"), 8388609);
  e2e::HostProcess host({.args = {"-config-file=big.json"}, .workdir = dir.path()});
  ASSERT_TRUE(host.Start().Ok());
  ASSERT_TRUE(host.WaitForOutput("workdir:")) << host.Output();
  EXPECT_EQ(host.Count("read big.json: the file holds more than 8388608 bytes, the most the host reads"), 1)
      << host.Output();
  EXPECT_TRUE(host.Running());
  TerminateAndExpectFlush(host);
}

TEST(HostStartup, IdentityFileKeepsTheIdentityAcrossStarts) {
  testsupport::TempDir dir;
  std::string identities[2];
  for (std::string& identity : identities) {
    e2e::HostProcess host({.args = {"-uuidfile=id.uuid"}, .workdir = dir.path()});
    ASSERT_TRUE(host.Start().Ok());
    ASSERT_TRUE(host.WaitForOutput("workdir:")) << host.Output();
    identity = host.TextAfter("appuuid:");
    TerminateAndExpectFlush(host);
  }
  EXPECT_EQ(identities[0].size(), 6u);
  EXPECT_EQ(identities[0].find_first_not_of("0123456789ABCDEF"), std::string::npos);
  EXPECT_EQ(identities[0], identities[1]);
  EXPECT_TRUE(std::filesystem::exists(dir.File("id.uuid")));
}

}  // namespace
