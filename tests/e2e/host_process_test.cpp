// The harness itself, on a shell script that behaves like a host: it writes on both streams,
// then waits to be killed.
#include "e2e/support/host_process.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <filesystem>

namespace {

TEST(HostProcessHarness, CapturesBothStreamsWaitsAndKills) {
  std::string workdir;
  {
    e2e::HostProcess proc({.files = {{"sub/in.txt", "from file"}},
                           .args = {"-c", "cat sub/in.txt; echo; echo to-err >&2; echo ready; exec sleep 600"},
                           .executable = "/bin/sh"});
    ASSERT_TRUE(proc.Start().Ok());
    workdir = proc.WorkDir();
    ASSERT_TRUE(proc.WaitForOutput("ready"));
    ASSERT_TRUE(proc.WaitForOutput("to-err"));  // the streams are read apart
    EXPECT_EQ(proc.Stdout(), "from file\nready\n");
    EXPECT_EQ(proc.Stderr(), "to-err\n");
    EXPECT_EQ(proc.Count("r"), 4);
    EXPECT_TRUE(proc.WaitForCount("r", 4));
    EXPECT_FALSE(proc.WaitForCount("r", 5, std::chrono::milliseconds(50)));
    EXPECT_GT(proc.Pid(), 0);
    EXPECT_TRUE(proc.Running());

    const auto status = proc.Kill(SIGTERM);
    ASSERT_TRUE(status.has_value());
    EXPECT_TRUE(WIFSIGNALED(*status));
    EXPECT_EQ(WTERMSIG(*status), SIGTERM);
    EXPECT_FALSE(proc.Running());
    // The streams closed: waiting for text that never came ends at once.
    EXPECT_FALSE(proc.WaitForOutput("never written"));
  }
  EXPECT_FALSE(std::filesystem::exists(workdir));
}

TEST(HostProcessHarness, ReportsAProgramThatCannotStart) {
  e2e::HostProcess proc({.executable = "/nonexistent/plghost"});
  EXPECT_FALSE(proc.Start().Ok());
}

TEST(HostProcessHarness, FreeLoopbackPortIsBindable) {
  EXPECT_NE(e2e::FreeLoopbackPort(), 0);
}

}  // namespace
