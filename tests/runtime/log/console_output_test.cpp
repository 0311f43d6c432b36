// The console never holds up the logger: a pipe whose reader stalls loses console lines (counted
// and told once the reader is back), a closed reader ends console output, Close is bounded.
#include "runtime/log/console_output.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <future>
#include <string>

#include "foundation/variant/sprintf.h"
#include "runtime/log/logger_console_writer.h"
#include "runtime/log/safe_logger.h"
#include "support/eventually.h"

namespace utils {
namespace {

using testsupport::Eventually;
using SteadyClock = std::chrono::steady_clock;

struct Pipe {
  Pipe() {
    int fds[2];
    EXPECT_EQ(::pipe2(fds, O_CLOEXEC), 0);
    read_end = fds[0];
    write_end = fds[1];
  }
  ~Pipe() {
    if (read_end >= 0) ::close(read_end);
    ::close(write_end);
  }
  void CloseReader() {
    ::close(read_end);
    read_end = -1;
  }
  // Reads until the text holds want (or the pipe ends or the limit passes).
  std::string ReadUntil(const std::string& want) {
    std::string got;
    char buf[65536];
    const auto limit = SteadyClock::now() + std::chrono::seconds(60);
    while (got.find(want) == std::string::npos && SteadyClock::now() < limit) {
      const ssize_t n = ::read(read_end, buf, sizeof buf);
      if (n <= 0) break;
      got.append(buf, static_cast<size_t>(n));
    }
    return got;
  }
  int read_end = -1;
  int write_end = -1;
};

// Runs fn in another thread; false when it did not return within the hang guard.
template <class Fn>
bool ReturnsWithin(std::chrono::seconds limit, Fn fn) {
  auto done = std::async(std::launch::async, fn);
  return done.wait_for(limit) == std::future_status::ready;
}

TEST(ConsoleOutput, AStalledReaderCostsConsoleLinesOnlyAndIsToldOnceItReadsAgain) {
  Pipe pipe;
  ConsoleOutput out(pipe.write_end);
  constexpr int kLines = 20000;  // 2 MB: far more than the pipe and the pending bytes hold
  const std::string pad(90, 'x');
  ASSERT_TRUE(ReturnsWithin(std::chrono::seconds(60), [&] {
    for (int i = 0; i < kLines; ++i) out.Write(Sprintf("line %05d %s\n", i, pad));
  })) << "Write waited for the console";
  EXPECT_GT(out.LostLines(), 0u);

  const std::string notice = Sprintf("丢失[%d]行\n", out.LostLines());
  const std::string got = pipe.ReadUntil(notice);
  ASSERT_NE(got.find(notice), std::string::npos) << got.substr(got.size() > 300 ? got.size() - 300 : 0);
  // Every line that came through is whole, and in order.
  int last = -1;
  size_t lines = 0;
  for (size_t at = 0; at < got.size();) {
    const size_t end = got.find('\n', at);
    ASSERT_NE(end, std::string::npos);
    const std::string line = got.substr(at, end - at);
    at = end + 1;
    if (line.find("控制台未接收日志") != std::string::npos) continue;
    ASSERT_EQ(line.size(), 101u) << line;
    const int n = std::stoi(line.substr(5, 5));
    EXPECT_GT(n, last);
    last = n;
    ++lines;
  }
  EXPECT_EQ(lines + out.LostLines(), static_cast<size_t>(kLines));
  EXPECT_EQ(got.find(notice), got.size() - notice.size()) << "told once, after the lines queued before the loss";

  out.Write("after\n");
  EXPECT_EQ(pipe.ReadUntil("after\n"), "after\n");
}

TEST(ConsoleOutput, CloseGivesUpOnAStalledConsoleWithinItsWait) {
  Pipe pipe;
  ConsoleOutput out(pipe.write_end);
  const std::string line(1000, 'y');
  for (int i = 0; i < 1000; ++i) out.Write(line + "\n");
  const auto start = SteadyClock::now();
  ASSERT_TRUE(ReturnsWithin(std::chrono::seconds(60), [&] { out.Close(); }));
  EXPECT_LT(SteadyClock::now() - start, ConsoleOutput::kCloseWait + std::chrono::seconds(5));
  EXPECT_GT(out.LostLines(), 0u);
}

TEST(ConsoleOutput, AReaderThatHasGoneEndsConsoleOutputAndNothingElse) {
  struct sigaction old {};
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  ::sigaction(SIGPIPE, &ignore, &old);  // as the host has it
  Pipe pipe;
  pipe.CloseReader();
  auto writer = std::make_shared<LoggerConsoleWriter>("%M\n", pipe.write_end);
  SafeLoggerRef log = SafeLogger::Make(0);
  log->AddWriter(writer);
  log->Infof("first %d", 1);
  EXPECT_TRUE(Eventually([&] { return writer->Output().Gone(); }));
  for (int i = 0; i < 100; ++i) log->Infof("more %d", i);
  log->Close();
  EXPECT_EQ(writer->Output().LostLines(), 0u) << "a console that has gone loses nothing worth counting";
  ::sigaction(SIGPIPE, &old, nullptr);
}

}  // namespace
}  // namespace utils
