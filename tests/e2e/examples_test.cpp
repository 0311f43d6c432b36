// The ready working directory examples/ that scripts/run.sh starts the host in: a copy of it
// starts cleanly with the arguments run.sh gives.
#include <gtest/gtest.h>
#include <signal.h>

#include <filesystem>

#include "e2e/support/host_process.h"
#include "support/temp_dir.h"

namespace {

TEST(Examples, StartWithoutLoadErrors) {
  e2e::HostOptions options{.args = {"-cmd-addr=127.0.0.1:" + std::to_string(e2e::FreeLoopbackPort()),
                                    "-config-file=app.config.json"}};
  const std::filesystem::path root = PLGHOST_EXAMPLES_DIR;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
    if (entry.is_regular_file()) {
      options.files[std::filesystem::relative(entry.path(), root).string()] = testsupport::ReadText(entry.path().string());
    }
  }
  ASSERT_TRUE(options.files.count("log.xml"));
  e2e::HostProcess host(std::move(options));
  ASSERT_TRUE(host.Start().Ok());
  ASSERT_TRUE(host.WaitForOutput("workdir:")) << host.Output();
  EXPECT_TRUE(host.WaitForOutput("加载插件:1, 文件:plugs/config-file.json")) << host.Output();
  // The plug-ins start on threads of their own: the receivers' listener reports how its listen
  // went and the caster client how its first dial went (no test hands out ports below 10000).
  EXPECT_TRUE(host.WaitForOutput("127.0.0.1:9901")) << host.Output();
  EXPECT_TRUE(host.WaitForOutput("[127.0.0.1:2101]")) << host.Output();
  EXPECT_TRUE(host.Kill(SIGTERM).has_value());
  // The exit line is the last one: every line the run logged is in the output before it.
  ASSERT_TRUE(host.WaitForOutput("signal 15, exiting")) << host.Output();
  EXPECT_EQ(host.Count("异常"), 0) << host.Output();
  EXPECT_EQ(host.Count("parse err"), 0) << host.Output();
  // The file writer of log.xml keeps the STATE lines in a file of their own.
  bool state_file = false;
  for (const auto& entry : std::filesystem::directory_iterator(host.File("log"))) {
    state_file |= entry.path().filename().string().find("STATE") != std::string::npos;
  }
  EXPECT_TRUE(state_file);
}

}  // namespace
