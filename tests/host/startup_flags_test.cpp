// The host's command-line check: what it says about each argument no flag takes, the help
// request in every spelling, and the usage of every flag.
#include <gtest/gtest.h>

#include <sstream>

#include "host/app/host_flags.h"

namespace {

using Args = std::vector<std::string>;

TEST(HostFlags, TheCheckNamesWhatNoFlagTakesOnce) {
  struct Case {
    Args args;
    bool help;
    std::vector<std::string> notes;
  };
  const Case cases[] = {
      {{"-app-uuid", "X1", "-cmd-addr", "127.0.0.1:8091", "--redial-max-secs=5", "-plgs", "a,b"}, false, {}},
      {{"-cmd-adr", "127.0.0.1:8091", "-app-uuid", "X1", "-cmd-adr=:1"}, false, {"unknown flag -cmd-adr"}},
      {{"-h"}, true, {}},
      {{"-app-uuid", "X", "--help"}, true, {}},
      {{"-help", "-nope"}, true, {"unknown flag -nope"}},
      {{"-redial-max-secs", "soon", "---x", "-app-uuid"},
       false,
       {"invalid value \"soon\" for flag -redial-max-secs: parse error (the value is not used)",
        "bad flag syntax: ---x", "flag needs an argument: -app-uuid"}},
      {{"-app-uuid", "A", "stray", "-cmd-addr", ":3"},
       false,
       {"arguments from \"stray\" on are not flags and are not read"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    const app::CommandLineCheck check = app::CheckCommandLine(c.args);
    EXPECT_EQ(check.help, c.help);
    EXPECT_EQ(check.notes, c.notes);
  }
}

TEST(HostFlags, TheUsageListsEveryFlagWithItsDefault) {
  std::ostringstream out;
  app::PrintHostUsage("plghost", out);
  const std::string usage = out.str();
  EXPECT_EQ(usage.rfind("Usage of plghost:\n  -V\tprints the version and the build time", 0), 0u) << usage;
  EXPECT_NE(usage.find("\n  -app-uuid string\n    \tthe application identity"), std::string::npos) << usage;
  for (const char* flag :
       {"-app-uuid", "-cmd-addr", "-config-file", "-plgs", "-redial-max-secs", "-uuidfile", "-version"}) {
    EXPECT_NE(usage.find(std::string("\n  ") + flag), std::string::npos) << flag;
  }
  EXPECT_NE(usage.find("  -redial-max-secs int\n    \tthe longest pause in seconds of an outgoing client "
                       "between two dials (default 30)\n"),
            std::string::npos)
      << usage;
}

}  // namespace
