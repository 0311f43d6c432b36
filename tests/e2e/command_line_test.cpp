// The real host's command line: every flag in every written form reaches the part that reads
// it, whatever flags stand before it; a flag nobody reads is named in the log; -h and --help
// print the usage of every flag and start nothing.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <filesystem>
#include <string>
#include <vector>

#include "e2e/support/control_requests.h"
#include "e2e/support/host_process.h"

namespace {

TEST(CommandLine, EveryFlagIsReadWhateverStandsBeforeIt) {
  struct Case {
    std::vector<std::string> args;  // "P" stands for the control service's port
    std::string uuid;
    bool control;  // whether the control service listens
    std::string note;
  };
  const Case cases[] = {
      {{"-config-file", "app.config.json", "-app-uuid", "ABC"}, "ABC", false, ""},
      {{"-redial-max-secs", "5", "-app-uuid", "ABC"}, "ABC", false, ""},
      {{"-app-uuid", "X1", "-cmd-addr", "P"}, "X1", true, ""},
      {{"--uuidfile", "id.uuid", "--cmd-addr=P", "--app-uuid", "X2"}, "X2", true, ""},
      {{"-cmd-adr", "P", "-app-uuid", "X3"}, "X3", false, "unknown flag -cmd-adr"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    const uint16_t port = e2e::FreeLoopbackPort();
    std::vector<std::string> args;
    for (const std::string& a : c.args) {
      args.push_back(a.ends_with("P") ? a.substr(0, a.size() - 1) + "127.0.0.1:" + std::to_string(port) : a);
    }
    e2e::HostProcess host({.files = {{"app.config.json", "[]"}}, .args = args});
    ASSERT_TRUE(host.Start().Ok());
    ASSERT_TRUE(host.WaitForOutput("workdir:")) << host.Output();
    EXPECT_EQ(host.TextAfter("appuuid:"), c.uuid);
    if (c.control) {
      EXPECT_TRUE(e2e::WaitListening(port, true)) << host.Output();
    } else {
      EXPECT_FALSE(e2e::Listening(port));
    }
    if (c.note.empty()) {
      EXPECT_EQ(host.Output().find("unknown flag"), std::string::npos) << host.Output();
    } else {
      EXPECT_EQ(host.Count(c.note), 1) << host.Output();
    }
    EXPECT_TRUE(host.Kill(SIGTERM).has_value());
  }
}

TEST(CommandLine, HelpPrintsEveryFlagOnceAndStartsNothing) {
  const std::string xml =
      R"(<logging><filter><type>file</type><level>DEBUG</level><property name="filename">log/app.log</property></filter></logging>)";
  for (const char* help : {"-h", "-help", "--help"}) {
    SCOPED_TRACE(help);
    const uint16_t port = e2e::FreeLoopbackPort();
    e2e::HostProcess host({.files = {{"log.xml", xml}, {"plugs/a.json", R"({"id":"a","type":"plg.fileloader"})"}},
                           .args = {"-cmd-addr=127.0.0.1:" + std::to_string(port), help, "-app-uuid", "H"}});
    ASSERT_TRUE(host.Start().Ok());
    const auto status = host.WaitExit();
    ASSERT_TRUE(status.has_value()) << host.Output();
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << *status;
    const std::string usage = host.Stdout();
    EXPECT_EQ(usage.rfind("Usage of ", 0), 0u) << usage;
    EXPECT_EQ(host.Count("Usage of"), 1) << host.Output();
    for (const char* flag : {"-app-uuid", "-cmd-addr", "-config-file", "-plgs", "-redial-max-secs", "-uuidfile"}) {
      EXPECT_EQ(host.Count(std::string("\n  ") + flag + " "), 1) << flag << "\n" << usage;
    }
    EXPECT_NE(usage.find("(default 30)"), std::string::npos) << usage;
    EXPECT_EQ(host.Stderr().find("Usage"), std::string::npos) << host.Stderr();
    // Nothing started: no log file made, no plug-in loaded, the port never bound.
    EXPECT_FALSE(std::filesystem::exists(host.File("log"))) << host.Output();
    EXPECT_EQ(host.Output().find("appname:"), std::string::npos) << host.Output();
    EXPECT_FALSE(e2e::Listening(port));
  }
}

}  // namespace
