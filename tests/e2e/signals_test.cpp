// The signals an operator or a supervisor sends the real host: SIGHUP ends it as SIGTERM does,
// after writing the log lines still held in a file logger's cache; SIGUSR1 and SIGUSR2 are
// logged and change nothing; a crash is reported on standard error and ends the host with its
// signal.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <string>

#include "e2e/support/control_requests.h"
#include "e2e/support/host_process.h"
#include "platform/os/thread.h"
#include "support/temp_dir.h"

namespace {

// The console shows every line at once; the file keeps its lines in a 1 MiB cache until the end.
constexpr char kLogXml[] =
    R"(<logging><filter><type>console</type><level>DEBUG</level><property name="format">[%L] %M</property></filter>)"
    R"(<filter><type>file</type><level>DEBUG</level><property name="filename">log/app.log</property>)"
    R"(<property name="format">[%L] %M</property><property name="cachesize">1M</property></filter></logging>)";

struct SignalFixture : ::testing::Test {
  const uint16_t port = e2e::FreeLoopbackPort();
  e2e::HostProcess host{{.files = {{"log.xml", kLogXml}}, .args = {"-cmd-addr=127.0.0.1:" + std::to_string(port)}}};

  void SetUp() override {
    ASSERT_TRUE(host.Start().Ok());
    ASSERT_TRUE(e2e::WaitListening(port, true)) << host.Output();
    ASSERT_TRUE(host.WaitForOutput("workdir:")) << host.Output();
  }
  // The host's own lines go to the file of their log type.
  std::string LogFile() const { return testsupport::ReadText(host.File("log/app-STATE.log")); }
};

TEST_F(SignalFixture, HangUpEndsTheHostAfterWritingItsLines) {
  const auto status = host.Kill(SIGHUP);
  ASSERT_TRUE(status.has_value()) << host.Output();
  EXPECT_TRUE(WIFSIGNALED(*status) && WTERMSIG(*status) == SIGHUP) << *status;
  const std::string file = LogFile();
  EXPECT_NE(file.find("workdir:"), std::string::npos) << file;
  EXPECT_NE(file.find("[INFO] signal 1, exiting"), std::string::npos) << file;
}

TEST_F(SignalFixture, UserSignalsAreLoggedAndIgnored) {
  for (const int sig : {SIGUSR1, SIGUSR2}) {
    const std::string line = "signal " + std::to_string(sig) + ", ignored";
    ASSERT_EQ(::kill(host.Pid(), sig), 0);
    ASSERT_TRUE(host.WaitForOutput(line)) << host.Output();
    EXPECT_TRUE(host.Running());
    EXPECT_EQ(e2e::Request("http://127.0.0.1:" + std::to_string(port) + "/plug/").body, "invalid url()!\n");
  }
  const auto status = host.Kill(SIGTERM);
  ASSERT_TRUE(status.has_value());
  EXPECT_TRUE(WIFSIGNALED(*status) && WTERMSIG(*status) == SIGTERM) << *status;
  const std::string file = LogFile();
  EXPECT_NE(file.find("signal 10, ignored"), std::string::npos) << file;
  EXPECT_NE(file.find("signal 12, ignored"), std::string::npos) << file;
  EXPECT_NE(file.find("signal 15, exiting"), std::string::npos) << file;
}

TEST_F(SignalFixture, ACrashIsReportedOnStandardErrorAndEndsTheHostWithItsSignal) {
#ifdef PLATFORM_OS_SANITIZED
  GTEST_SKIP() << "a sanitizer build keeps the sanitizer's own crash report";
#endif
  const auto status = host.Kill(SIGSEGV);
  ASSERT_TRUE(status.has_value()) << host.Output();
  EXPECT_TRUE(WIFSIGNALED(*status) && WTERMSIG(*status) == SIGSEGV) << *status;
  EXPECT_NE(host.Stderr().find("fatal signal 11 (SEGV) at address 0x"), std::string::npos) << host.Output();
  EXPECT_NE(host.Stderr().find("call stack:\n"), std::string::npos) << host.Output();
}

// A host started with SIGHUP ignored (nohup) keeps ignoring it.
TEST(Signals, HangUpStaysIgnoredUnderNohup) {
  const uint16_t port = e2e::FreeLoopbackPort();
  e2e::HostProcess host({.args = {e2e::HostProcess::DefaultExecutable(), "-cmd-addr=127.0.0.1:" + std::to_string(port)},
                         .executable = "/usr/bin/nohup"});
  ASSERT_TRUE(host.Start().Ok());
  ASSERT_TRUE(e2e::WaitListening(port, true)) << host.Output();
  ASSERT_EQ(::kill(host.Pid(), SIGHUP), 0);
  ASSERT_EQ(::kill(host.Pid(), SIGUSR1), 0);  // handled after the hang-up, had there been one
  ASSERT_TRUE(host.WaitForOutput("signal 10, ignored")) << host.Output();
  EXPECT_TRUE(host.Running());
  EXPECT_EQ(host.Output().find("signal 1,"), std::string::npos) << host.Output();
  EXPECT_TRUE(host.Kill(SIGTERM).has_value());
}

}  // namespace
