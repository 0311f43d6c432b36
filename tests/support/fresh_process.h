// RunsHere(fresh): for a test that needs a process no earlier test has touched (one that makes
// process-wide state once, or walks all of it), so that a run of the whole binary does not skip
// it. fresh says whether this process is so. When it is, RunsHere is true and the test goes on
// here. When it is not, the test runs again, alone, in a new process of this test binary
// (--gtest_filter with its name), whose output is this one's and whose failure fails this test;
// RunsHere is false and the test returns. A test that finds its process touched even there fails.
//
//   if (!testsupport::RunsHere(MapRoutes().empty())) return;
//
// FirstTestOfProcess() tells whether no other test has run in this process before the current
// one, for state that has no look of its own (a single instance taken for the process's life).
#pragma once

#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

extern char** environ;

namespace testsupport {

inline bool FirstTestOfProcess() {
  const ::testing::UnitTest& all = *::testing::UnitTest::GetInstance();
  const ::testing::TestInfo* current = all.current_test_info();
  for (int i = 0; i < all.total_test_suite_count(); ++i) {
    const ::testing::TestSuite& suite = *all.GetTestSuite(i);
    for (int j = 0; j < suite.total_test_count(); ++j) {
      const ::testing::TestInfo& test = *suite.GetTestInfo(j);
      if (&test != current && test.result()->start_timestamp() != 0) return false;
    }
  }
  return true;
}

inline bool RunsHere(bool fresh) {
  if (fresh) return true;
  const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
  const std::string name = std::string(test->test_suite_name()) + "." + test->name();
  static constexpr const char* kChildVar = "PLGTEST_FRESH_PROCESS_OF";
  if (const char* of = std::getenv(kChildVar); of != nullptr && name == of) {
    ADD_FAILURE() << name << " needs a process that no test touched before it, and a process of its own"
                  << " is not";
    return false;
  }
  std::string filter = "--gtest_filter=" + name;
  std::string program = "/proc/self/exe";
  std::vector<char*> argv{program.data(), filter.data(), nullptr};
  std::string mark = std::string(kChildVar) + "=" + name;
  std::vector<char*> env{mark.data()};
  const size_t var = std::strlen(kChildVar);
  for (char** e = environ; *e != nullptr; ++e) {
    if (std::strncmp(*e, kChildVar, var) != 0 || (*e)[var] != '=') env.push_back(*e);
  }
  env.push_back(nullptr);
  std::fflush(nullptr);  // what this process printed comes before the child's output
  pid_t pid = 0;
  const int rc = ::posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv.data(), env.data());
  if (rc != 0) {
    ADD_FAILURE() << name << " needs a process of its own, which could not be started: " << std::strerror(rc);
    return false;
  }
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
      << name << " ran in a process of its own (an earlier test had touched this one) and failed there:"
      << " see its output above";
  return false;
}

}  // namespace testsupport
