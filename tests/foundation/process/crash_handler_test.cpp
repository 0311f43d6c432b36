#include "foundation/process/crash_handler.h"

#include <gtest/gtest.h>

#include <csignal>

namespace {

TEST(CrashHandler, ReportsTheSignalAndEndsWithIt) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        utils::InstallCrashHandler(true);
        std::raise(SIGSEGV);
      },
      testing::KilledBySignal(SIGSEGV), "fatal signal 11 \\(SEGV\\) at address 0x[0-9a-f]+\ncall stack:\n");
  EXPECT_EXIT(
      {
        utils::InstallCrashHandler(true);
        std::raise(SIGFPE);
      },
      testing::KilledBySignal(SIGFPE), "fatal signal 8 \\(FPE\\)");
}

}  // namespace
