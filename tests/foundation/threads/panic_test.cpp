// Failure capture. Tests that need a process of their own (the dump sequence starts at 1, the
// working directory moves, descriptor 2 is redirected) run their body in a death-test child,
// which reports what went wrong on standard error and exits 0 only when all went right.
#include "foundation/threads/panic.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <stdexcept>
#include <string>
#include <thread>

#include "foundation/files/files.h"
#include "foundation/process/fatal_rec.h"
#include "foundation/text/date_helpers.h"
#include "foundation/variant/sprintf.h"
#include "support/eventually.h"
#include "support/proc_threads.h"
#include "support/temp_dir.h"

namespace {

using namespace utils;
using namespace std::chrono_literals;
using testsupport::ModeOf;
using testsupport::ReadText;
using testsupport::ThreadsNamed;
using testsupport::Eventually;
using testsupport::TempDir;

[[gnu::noinline]] void ThrowBoom() { throw Panic("boom"); }

// Collects the problems a child finds; Finish ends the child with them.
struct Child {
  std::string problems;
  void Check(bool ok, const std::string& what) {
    if (!ok) problems += "FAILED: " + what + "\n";
  }
  void Equal(const std::string& got, const std::string& want, const std::string& what) {
    Check(got == want, what + "\n  got:  [" + got + "]\n  want: [" + want + "]");
  }
  [[noreturn]] void Finish() {
    ::write(STDERR_FILENO, problems.data(), problems.size());
    ::_exit(problems.empty() ? 0 : 1);
  }
};

std::string Today() { return ParseTimeFmt("$yyyy$$mm$$dd$", Time::Now()); }
std::string Pid() { return std::to_string(::getpid()); }

bool StartsWith(const std::string& s, const std::string& prefix) { return s.compare(0, prefix.size(), prefix) == 0; }
bool EndsWith(const std::string& s, const std::string& suffix) {
  return s.size() >= suffix.size() && s.compare(s.size() - suffix.size(), suffix.size(), suffix) == 0;
}

void TwoFailuresWriteTwoDumps() {
  Child c;
  TempDir t;
  c.Check(::chdir(t.path().c_str()) == 0, "chdir");
  ::umask(0);
  const std::string first = "log/test_foundation_threads-" + Pid() + "-1-" + Today() + "-dump.log";
  const std::string second = "log/test_foundation_threads-" + Pid() + "-2-" + Today() + "-dump.log";

  c.Check(GoFunc2([] { ThrowBoom(); }).Ok(), "GoFunc2 starts");
  c.Check(Eventually([&] { return FileIsExists(first) && ThreadsNamed("gofunc") == 0; }), "first dump written: " + first);
  RunWithPanicHandlerWithDebugString([] { throw Panic(Error::New("second")); }, "GET /x?token=T1");

  const std::string a = ReadText(first), b = ReadText(second);
  c.Check(StartsWith(a, "boom\r\n========\r\nthread "), "first dump layout: " + a);
  c.Check(a.find("ThrowBoom") != std::string::npos, "stack of the throw site: " + a);
  c.Check(EndsWith(a, "\n") && !EndsWith(a, "数据:"), "first dump has no debug part");
  c.Check(StartsWith(b, "second\r\n========\r\nthread "), "second dump layout: " + b);
  c.Check(EndsWith(b, "\n数据:GET /x?token=****"), "second dump ends with the debug text, masked: " + b);
  c.Check(ModeOf(first) == 0660 && ModeOf(second) == 0660, "mode 0660");
  c.Check(!FileIsExists("log/test_foundation_threads-" + Pid() + "-3-" + Today() + "-dump.log"), "no third dump");
  c.Check(::chdir("/") == 0, "chdir back");
  c.Finish();
}

TEST(PanicDump, TwoFailuresGiveSequenceOneAndTwo) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(TwoFailuresWriteTwoDumps(), testing::ExitedWithCode(0), "");
}

void UnwritableFolderFallsBackToTheConsole() {
  Child c;
  TempDir t;
  c.Check(::chdir(t.path().c_str()) == 0, "chdir");
  testsupport::WriteText("log", "a file where the folder should be");

  RunWithPanicHandler([] { throw Panic("boom"); });  // lines on standard error, see the regex

  // The form with a debug text reports on standard output.
  const int saved_stdout = ::dup(STDOUT_FILENO);
  const int out = ::open("stdout.txt", O_WRONLY | O_CREAT | O_TRUNC, 0600);
  ::dup2(out, STDOUT_FILENO);
  RunWithPanicHandlerWithDebugString([] { throw std::runtime_error("again"); }, "GET /x");
  ::dup2(saved_stdout, STDOUT_FILENO);
  const std::string printed = ReadText("stdout.txt");
  const std::string name = "log/test_foundation_threads-" + Pid() + "-2-" + Today() + "-dump.log";
  c.Check(StartsWith(printed, "存储异常文件失败: open " + name + ": not a directory\n捕捉到的异常: again\n异常堆栈信息: thread "),
          "debug form prints on standard output: " + printed);
  c.Check(EndsWith(printed, "\n数据: GET /x\n"), "debug line: " + printed);
  c.Check(::chdir("/") == 0, "chdir back");
  std::fputs("process lives\n", stderr);
  c.Finish();
}

TEST(PanicDump, UnwritableFolderFallsBackToTheConsoleAndTheProcessLives) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(UnwritableFolderFallsBackToTheConsole(), testing::ExitedWithCode(0),
              "^存储异常文件失败: open log/test_foundation_threads-[0-9]+-1-[0-9]{8}-dump.log: not a directory\n"
              "捕捉到的异常: boom\n"
              "异常堆栈信息: thread [0-9]+ \\[running\\]:\n.*\n"
              "process lives\n$");
}

TEST(PanicDump, WithTheSwitchOffAFailureEndsTheProcess) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(
      {
        CatchPanic = false;
        GoFunc2([] { ThrowBoom(); });
        std::this_thread::sleep_for(10s);  // the death test's child waits here for the failure to end it
      },
      "utils::Panic");
}

TEST(PanicDump, AHookThatTakesTheFailureStopsTheDump) {
  Variant seen_value;
  VariantList seen_args;
  SetPanicHook([&](const Variant& value, const VariantList& args) {
    seen_value = value;
    seen_args = args;
    return true;
  });
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  RunWithPanicHandlerWithDebugString([] { throw Panic(7); }, "dbg");
  const std::string out = testing::internal::GetCapturedStdout() + testing::internal::GetCapturedStderr();
  SetPanicHook(nullptr);
  EXPECT_EQ(seen_value, Variant(7));
  EXPECT_EQ(seen_args, (VariantList{"dbg"}));
  EXPECT_EQ(out, "");
}

TEST(PanicCallBack, HandsTheFailureValueOverWhateverWasThrown) {
  std::vector<std::string> got;
  auto cb = [&](const Variant& v) { got.push_back(v.String()); };
  RunWithPanicHandlerCallBack([] { throw Panic(Error::New("panic value")); }, cb);
  RunWithPanicHandlerCallBack([] { throw std::runtime_error("bad"); }, cb);
  RunWithPanicHandlerCallBack([] { throw 42; }, cb);
  RunWithPanicHandlerCallBack([] {}, cb);
  EXPECT_EQ(got, (std::vector<std::string>{"panic value", "bad", "unknown exception"}));
}

void FatalRecRedirectsAndRestores() {
  Child c;
  TempDir t;
  c.Check(::chdir(t.path().c_str()) == 0, "chdir");
  ::umask(0);
  const std::string name = "log/test_foundation_threads-" + Pid() + "-" + Today() + "-fatal-dump.log";
  c.Equal(GetRecFatalFile("log/"), name, "default name");

  c.Check(SetFatalRec("").Ok(), "first SetFatalRec");
  c.Check(ModeOf(name) == 0660, "mode 0660");
  std::fputs("first\n", stderr);
  c.Equal(SetFatalRec("").Text(), "已经开启！", "second SetFatalRec");
  c.Check(DeferFatalRec().Ok(), "DeferFatalRec");
  std::fputs("back\n", stderr);
  c.Check(DeferFatalRec().Ok(), "DeferFatalRec when off");
  c.Check(SetFatalRec("").Ok(), "SetFatalRec again");
  std::fputs("second\n", stderr);
  c.Check(DeferFatalRec().Ok(), "DeferFatalRec again");
  c.Equal(ReadText(name), "first\nsecond\n", "the same file of the day, appended");

  c.Equal(SetFatalRec("/nonexistent/x").Text(), "open /nonexistent/x: no such file or directory", "open failure");
  std::fputs("still here\n", stderr);
  c.Equal(RedirectStderr(-1).Text(), "Failed to redirect stderr to file: bad file descriptor", "redirect failure");

  SetDumpFileName("");
  c.Equal(SetFatalRec("mine").Text(), "未配置dumpfile", "empty configured name");
  SetDumpFileName("configured.log");
  c.Check(SetFatalRec("mine").Ok(), "configured name");
  std::fputs("configured\n", stderr);
  c.Check(DeferFatalRec().Ok(), "DeferFatalRec of the configured file");
  c.Equal(ReadText("configured.log"), "configured\n", "configured name wins");
  c.Check(!FileIsExists("mine"), "caller's name unused");
  c.Check(::chdir("/") == 0, "chdir back");
  c.Finish();
}

TEST(FatalRec, RedirectsStandardErrorIntoTheFileAndBack) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(FatalRecRedirectsAndRestores(), testing::ExitedWithCode(0), "^back\nstill here\n$");
}

}  // namespace
