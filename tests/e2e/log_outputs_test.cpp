// The real host keeps its log history and its life whatever its outputs do: a log disk that fills
// up and is freed again, a console pipe whose reader stalls (then SIGTERM, timed), a console that
// is gone before the first line.
//
// Lines are made through the control service: an item without an id is skipped with the warning
// "配置[<item>]忽略,没有指定id", so one POST of an array of such items logs one line for each.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "e2e/support/control_requests.h"
#include "e2e/support/host_process.h"
#include "support/proc_threads.h"
#include "support/temp_dir.h"

namespace {

using namespace std::chrono_literals;
using SteadyClock = std::chrono::steady_clock;
namespace fs = std::filesystem;

int CountOf(const std::string& text, const std::string& needle) {
  int n = 0;
  for (size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + needle.size())) ++n;
  return n;
}

// log.xml: the file log/app.log (rotated at maxsize when given) and, when asked, the console;
// each line is the message alone.
std::string LogXml(bool console, const std::string& maxsize = "") {
  std::string xml = "<logging>";
  if (console) {
    xml += R"(<filter><type>console</type><level>DEBUG</level><property name="format">%M</property></filter>)";
  }
  xml += R"(<filter><type>file</type><level>DEBUG</level><property name="filename">log/app.log</property>)"
         R"(<property name="format">%M</property>)";
  if (!maxsize.empty()) xml += R"(<property name="maxsize">)" + maxsize + "</property>";
  return xml + "</filter></logging>";
}

// A host with its control service on a free port, started in workdir (a fresh one when empty),
// with the log.xml given (none when empty).
struct Host {
  explicit Host(std::string log_xml, std::string workdir = "", int stdout_fd = -1)
      : port(e2e::FreeLoopbackPort()),
        process({.files = log_xml.empty() ? std::map<std::string, std::string>{}
                                          : std::map<std::string, std::string>{{"log.xml", log_xml}},
                 .args = {"-cmd-addr=127.0.0.1:" + std::to_string(port)},
                 .workdir = std::move(workdir),
                 .stdout_fd = stdout_fd}) {}
  bool Start() { return process.Start().Ok() && e2e::WaitListening(port, true); }

  // Logs n warnings "配置[{"pad":"<tag>-<i>-....."}]忽略,没有指定id", i = from .. from+n-1, and
  // returns once the host has logged them.
  bool Burst(const std::string& tag, int from, int n) {
    std::string body = "[";
    for (int i = from; i < from + n; ++i) {
      if (i > from) body += ",";
      body += R"({"pad":")" + tag + "-" + std::to_string(i) + "-" + std::string(150, '.') + R"("})";
    }
    return e2e::Request("http://127.0.0.1:" + std::to_string(port) + "/sys/cmd", body + "]").status == "200";
  }

  // Every log file's text; the host's lines go to log/app-STATE.log (their log type is STATE).
  std::string LogFiles() const {
    std::string all;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(process.File("log"), ec)) {
      if (e.path().filename().string().rfind("app", 0) == 0) all += testsupport::ReadText(e.path().string());
    }
    return all;
  }

  uint16_t port;
  e2e::HostProcess process;
};

// The log folder made full and free again: a small tmpfs mounted on it, filled with a filler
// file; where no file system can be mounted, the host's file-size limit stands in for it.
class FullLogDisk {
 public:
  explicit FullLogDisk(std::string dir) : dir_(std::move(dir)) {
    fs::create_directories(dir_);
    mounted_ = ::mount("tmpfs", dir_.c_str(), "tmpfs", 0, "size=1m") == 0;
  }
  ~FullLogDisk() {
    if (mounted_) ::umount2(dir_.c_str(), MNT_DETACH);
  }
  bool Mounted() const { return mounted_; }

  void Fill(pid_t host) {
    if (!mounted_) return SetFileSizeLimit(host, 1);
    std::ofstream filler(dir_ + "/filler", std::ios::binary);
    const std::string block(4096, 'f');
    while (filler.write(block.data(), block.size())) {
    }
  }
  void Free(pid_t host) {
    if (!mounted_) return SetFileSizeLimit(host, RLIM_INFINITY);
    fs::remove(dir_ + "/filler");
  }

 private:
  static void SetFileSizeLimit(pid_t host, rlim_t bytes) {
    rlimit limit{};
    ASSERT_EQ(::prlimit(host, RLIMIT_FSIZE, nullptr, &limit), 0);
    limit.rlim_cur = bytes;
    ASSERT_EQ(::prlimit(host, RLIMIT_FSIZE, &limit, nullptr), 0);
  }

  std::string dir_;
  bool mounted_ = false;
};

TEST(LogOutputs, AFullLogDiskCostsOnlyTheLinesItCannotTakeAndLoggingResumesWhenSpaceReturns) {
  testsupport::TempDir work;
  FullLogDisk disk(work.File("log"));
  Host host(LogXml(false, "16K"), work.path());
  ASSERT_TRUE(host.Start()) << host.process.Output();

  for (int i = 0; i < 400; i += 100) ASSERT_TRUE(host.Burst("before", i, 100));
  ASSERT_TRUE(e2e::WaitUntil([&] { return host.LogFiles().find("before-399-") != std::string::npos; }));

  disk.Fill(host.process.Pid());
  for (int i = 0; i < 3000; i += 200) ASSERT_TRUE(host.Burst("during", i, 200));
  // The host itself is fine: it answers, and it has said what it lost, not once per line.
  ASSERT_TRUE(e2e::WaitUntil([&] { return host.process.Stderr().find("records lost: ") != std::string::npos; }))
      << host.process.Stderr();

  // Every line of the history is still there, and no generation was rotated away for an empty
  // file: the numbered files all hold lines (only the live one may be empty).
  const std::string history = host.LogFiles();
  for (int i = 0; i < 400; ++i) EXPECT_NE(history.find("before-" + std::to_string(i) + "-"), std::string::npos) << i;
  int generations = 0;
  for (const auto& e : fs::directory_iterator(work.File("log"))) {
    const std::string name = e.path().filename().string();
    if (name.rfind("app-STATE.log.", 0) != 0) continue;
    ++generations;
    EXPECT_GT(fs::file_size(e.path()), 0u) << name;
  }
  EXPECT_LE(generations, 10) << "400 lines of about 200 bytes fill at most six 16 KiB files";
  EXPECT_LE(CountOf(host.process.Stderr(), "records lost: "), 2) << host.process.Stderr();

  disk.Free(host.process.Pid());
  ASSERT_TRUE(e2e::WaitUntil([&] {
    host.Burst("after", 0, 1);
    return testsupport::ReadText(work.File("log/app-STATE.log")).find("after-0-") != std::string::npos;
  })) << host.process.Stderr();
  EXPECT_TRUE(e2e::WaitUntil([&] { return host.process.Stderr().find("writing again; records lost: ") != std::string::npos; }))
      << host.process.Stderr();
  // Whole lines only: every line of the live file is complete ("\r\n" ends each).
  const std::string live = testsupport::ReadText(work.File("log/app-STATE.log"));
  ASSERT_FALSE(live.empty());
  EXPECT_EQ(live.back(), '\n');
  for (size_t at = 0, nl; (nl = live.find('\n', at)) != std::string::npos; at = nl + 1) {
    const std::string line = live.substr(at, nl - at);
    EXPECT_TRUE(line.ends_with("\r") && line.rfind("配置[", 0) == 0) << line;
  }
  const auto status = host.process.Kill(SIGTERM);
  ASSERT_TRUE(status.has_value());
  EXPECT_TRUE(WIFSIGNALED(*status) && WTERMSIG(*status) == SIGTERM) << *status;
}

struct Pipe {
  Pipe() {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) == 0) {
      read_end = fds[0];
      write_end = fds[1];
    }
  }
  ~Pipe() {
    CloseReader();
    CloseWriter();
  }
  void CloseReader() {
    if (read_end >= 0) ::close(read_end);
    read_end = -1;
  }
  void CloseWriter() {
    if (write_end >= 0) ::close(write_end);
    write_end = -1;
  }
  int read_end = -1;
  int write_end = -1;
};

TEST(LogOutputs, AStalledConsoleLosesConsoleLinesOnlyAndNeverHoldsUpShutdown) {
  Pipe console;
  Host host(LogXml(true), "", console.write_end);
  ASSERT_TRUE(host.Start()) << host.process.Output();
  console.CloseWriter();  // the host has its own

  // Nobody reads the console: far more lines than the pipe and the console's backlog hold.
  // Each burst reaches the file while the console takes nothing (the logger's queue, bounded by
  // design, is given the time to drain between bursts).
  constexpr int kLines = 8000;
  for (int i = 0; i < kLines; i += 200) {
    ASSERT_TRUE(host.Burst("stall", i, 200));
    ASSERT_TRUE(e2e::WaitUntil([&] { return CountOf(host.LogFiles(), "stall-") == i + 200; }))
        << "file lines: " << CountOf(host.LogFiles(), "stall-") << "\n"
        << host.process.Stderr();
  }

  // The console is read again: its backlog comes, then the loss is told once.
  std::string seen;
  char buf[65536];
  const auto limit = SteadyClock::now() + e2e::kHangGuard;
  while (seen.find("控制台未接收日志, 丢失[") == std::string::npos && SteadyClock::now() < limit) {
    const ssize_t n = ::read(console.read_end, buf, sizeof buf);
    if (n <= 0) break;
    seen.append(buf, static_cast<size_t>(n));
  }
  ASSERT_NE(seen.find("控制台未接收日志, 丢失["), std::string::npos) << seen.size();
  EXPECT_LT(CountOf(seen, "stall-"), kLines);

  // Stalled again, with lines waiting, the host still ends promptly on SIGTERM.
  for (int i = 0; i < 1000; i += 200) ASSERT_TRUE(host.Burst("again", i, 200));
  const auto start = SteadyClock::now();
  const auto status = host.process.Kill(SIGTERM);
  const auto took = SteadyClock::now() - start;
  ASSERT_TRUE(status.has_value()) << "still running at the hang guard";
  EXPECT_TRUE(WIFSIGNALED(*status) && WTERMSIG(*status) == SIGTERM) << *status;
  EXPECT_LT(took, 20s) << std::chrono::duration_cast<std::chrono::milliseconds>(took).count() << " ms";
  EXPECT_EQ(CountOf(host.LogFiles(), "again-"), 1000) << "the file got every line before the end";
}

// As when the ssh session that started the host drops: its console has gone before the host
// logs; the host goes on (no SIGPIPE), with and without a log file.
TEST(LogOutputs, AConsoleThatHasGoneNeitherKillsTheHostNorStopsItsFileLog) {
  for (const bool with_file : {true, false}) {
    SCOPED_TRACE(with_file ? "log.xml with a file" : "the default console only");
    Pipe console;
    console.CloseReader();
    Host host(with_file ? LogXml(true) : "", "", console.write_end);
    ASSERT_TRUE(host.Start()) << host.process.Output();
    console.CloseWriter();
    for (int i = 0; i < 300; i += 100) ASSERT_TRUE(host.Burst("gone", i, 100));
    if (with_file) {
      EXPECT_TRUE(e2e::WaitUntil([&] { return CountOf(host.LogFiles(), "gone-") == 300; }));
    }
    // The console's writer has met the gone console and ended (its thread leaves once a write
    // fails with EPIPE), which is when a host that took SIGPIPE would have died.
    const std::string pid = std::to_string(host.process.Pid());
    EXPECT_TRUE(e2e::WaitUntil([&] { return testsupport::ThreadsNamed("log-console", pid) == 0; }));
    EXPECT_TRUE(host.process.Running()) << host.process.Stderr();
    const auto status = host.process.Kill(SIGTERM);
    ASSERT_TRUE(status.has_value());
    EXPECT_TRUE(WIFSIGNALED(*status) && WTERMSIG(*status) == SIGTERM) << "wait status " << *status;
  }
}

}  // namespace
