#include "foundation/process/shell.h"

#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <string>
#include <thread>

#include "foundation/files/files.h"
#include "foundation/process/child_process.h"
#include "foundation/variant/sprintf.h"
#include "support/eventually.h"
#include "support/temp_dir.h"

namespace {

using namespace utils;
using namespace std::chrono_literals;
using testsupport::Eventually;
using testsupport::TempDir;

// Zombie children of this process, from /proc.
int ZombieChildren() {
  int zombies = 0;
  std::unique_ptr<DIR, int (*)(DIR*)> proc(::opendir("/proc"), ::closedir);
  while (const dirent* e = ::readdir(proc.get())) {
    if (e->d_name[0] < '0' || e->d_name[0] > '9') continue;
    std::ifstream stat(std::string("/proc/") + e->d_name + "/stat");
    std::string line;
    std::getline(stat, line);
    // pid (comm) state ppid ...; comm may hold blanks, so read after the last ')'.
    const size_t close = line.rfind(')');
    if (close == std::string::npos) continue;
    char state = 0;
    int ppid = 0;
    if (std::sscanf(line.c_str() + close + 1, " %c %d", &state, &ppid) == 2 && ppid == ::getpid() && state == 'Z') {
      ++zombies;
    }
  }
  return zombies;
}

TEST(ExecShell, ReportsHowTheCommandEnded) {
  EXPECT_EQ(Shell(), FileIsExists("/bin/bash") ? "/bin/bash" : "/bin/sh");
  struct Case {
    const char* line;
    const char* want;  // "" for success
  } cases[] = {
      {"true", ""},
      {"exit 3", "exit status 3"},
      {"kill -KILL $$", "signal: killed"},
      {"read x", "exit status 1"},  // standard input is the null device
      {"echo out; echo err >&2", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(ExecShell(c.line).Text(), c.want) << c.line;
}

TEST(ExecShell, ChildrenInheritNoDescriptor) {
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);  // deliberately without close-on-exec
  for (int fd : fds) {
    EXPECT_TRUE(ExecShell(Sprintf("test -e /proc/$$/fd/2 && test ! -e /proc/$$/fd/%d", fd)).Ok()) << fd;
  }
  ::close(fds[0]);
  ::close(fds[1]);
}

TEST(ExecShell, AFailedStartNamesTheProgram) {
  auto [pid, err] = SpawnQuiet("/nonexistent/sh", {"-c", "true"});
  EXPECT_EQ(pid, -1);
  EXPECT_EQ(err.Text(), "fork/exec /nonexistent/sh: no such file or directory");
}

TEST(ExecShellAndNoWait, ReturnsAtOnceAndTheChildIsReaped) {
  TempDir t;
  const std::string gate = t.File("gate"), mark = t.File("done");
  // The command ends only after the gate opens, which happens after the call returned: a call
  // that waited for its command would never return.
  ASSERT_TRUE(
      ExecShellAndNoWait("while [ ! -e '" + gate + "' ]; do sleep 0.05; done; touch '" + mark + "'").Ok());
  EXPECT_FALSE(FileIsExists(mark));
  testsupport::WriteText(gate, "");
  EXPECT_TRUE(Eventually([&] { return FileIsExists(mark); }));
  EXPECT_TRUE(Eventually([] { return ChildReaper::Default().Pending() == 0; }));
  EXPECT_EQ(ZombieChildren(), 0);

  for (int i = 0; i < 20; ++i) ASSERT_TRUE(ExecShellAndNoWait("exit 1").Ok());
  EXPECT_TRUE(Eventually([] { return ChildReaper::Default().Pending() == 0; }));
  EXPECT_EQ(ZombieChildren(), 0);
}

TEST(ChildReaper, StopsAndJoinsWhileAChildStillRuns) {
  pid_t running;
  {
    ChildReaper reaper;
    auto [quick, e1] = SpawnQuiet("/bin/sh", {"-c", "exit 0"});
    auto [slow, e2] = SpawnQuiet("/bin/sh", {"-c", "sleep 5"});
    ASSERT_TRUE(e1.Ok() && e2.Ok());
    running = slow;
    EXPECT_TRUE(reaper.Adopt(quick).Ok());
    EXPECT_TRUE(reaper.Adopt(slow).Ok());
    EXPECT_TRUE(Eventually([&] { return reaper.Pending() == 1; }));
  }  // the destructor must not wait for the slow child
  ::kill(running, SIGKILL);
  EXPECT_EQ(WaitChild(running).Text(), "signal: killed");
}

}  // namespace
