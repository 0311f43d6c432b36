#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>

#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "foundation/variant/sprintf.h"
#include "runtime/log/logger_cache_writer.h"
#include "runtime/log/logger_console_writer.h"
#include "runtime/log/logger_type_file_writer.h"
#include "runtime/log/safe_logger.h"
#include "runtime/sync_helpers.h"
#include "support/eventually.h"
#include "support/local_zone.h"
#include "support/temp_dir.h"

namespace utils {
namespace {

using runtimetest::AtScopeExit;
using runtimetest::Gate;
using testsupport::Eventually;
using testsupport::ReadText;
using testsupport::TempDir;

LogRecordRef Rec(LogLevel level, std::string type, std::string msg, Time created = Time::Now()) {
  auto r = std::make_shared<LogRecord>();
  r->Level = level;
  r->Typestr = std::move(type);
  r->Msg = std::move(msg);
  r->Created = created;
  return r;
}

TEST(LoggerConsoleWriter, LevelFilterTable) {
  struct Case {
    LogOp op;
    LogLevel level;
    const char* printed;
  };
  for (const Case& c : {Case{2, 5, "WARN EROR "}, Case{1, 4, "INFO "}, Case{3, 2, "LV0 LV1 DEBG "},
                        Case{0, 6, "LV0 LV1 DEBG TRAC INFO WARN EROR "}}) {
    auto w = NewLoggerConsoleWriter("%L ");
    w->SetLvlFilter(c.level, c.op);
    testing::internal::CaptureStdout();
    for (LogLevel l = 0; l <= 6; ++l) w->LogWrite(Rec(l, "", "m"));
    w->Close();  // the console's own thread has written every line
    EXPECT_EQ(testing::internal::GetCapturedStdout(), c.printed) << int(c.op) << " " << c.level;
  }
}

class TypeFileWriterTest : public ::testing::Test {
 protected:
  void SetUp() override { testsupport::SetLocalZone("CST-8"); }
  std::string Path(const std::string& name) const { return dir.File(name); }
  std::vector<std::string> Files() const {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::recursive_directory_iterator(dir.path())) {
      if (e.is_regular_file()) names.push_back(std::filesystem::relative(e.path(), dir.path()).string());
    }
    std::sort(names.begin(), names.end());
    return names;
  }
  TempDir dir;
};

TEST_F(TypeFileWriterTest, OneFilePerTypeNamedFromThePatternAndTheRecordDate) {
  const Time day = Time::FromCivil(2021, 5, 6, 7, 8, 9, 0, Zone::Local());
  {
    auto w = NewLoggerTypeFileWriter(Path("log/app-%E.log"));
    w->SetMsgFormat("%P %M\n");
    w->LogWrite(Rec(4, "STATE", "s1", day));
    w->LogWrite(Rec(4, "", "plain", day));
    w->LogWrite(Rec(4, "STATE", "s2", day));
    w->LogWrite(Rec(4, "../../escape", "e", day));
    w->Close();
  }
  EXPECT_EQ(Files(), (std::vector<std::string>{"log/app-20210506-.._.._escape.log", "log/app-20210506-STATE.log",
                                               "log/app-20210506.log"}));
  EXPECT_EQ(ReadText(Path("log/app-20210506-STATE.log")), "STATE s1\nSTATE s2\n");
  EXPECT_EQ(ReadText(Path("log/app-20210506.log")), " plain\n");

  auto w = NewLoggerTypeFileWriter(Path("run"));
  EXPECT_EQ(w->fileext(), "");
  EXPECT_EQ(w->format(), "[%D %T] [%L] %M (%S)\r\n");
  w->LogWrite(Rec(4, "plugs", "p", day));
  w->Close();
  EXPECT_TRUE(std::filesystem::exists(Path("run-plugs")));
  EXPECT_EQ(NewLoggerTypeFileWriter("a.b/c")->fileext(), "");
  EXPECT_EQ(NewLoggerTypeFileWriter("a.b/c.txt")->filenamefmt(), "a.b/c");
}

// Records of one second and type share a file name unless the name takes record texts; the
// records of one write step then still go to their own files.
TEST_F(TypeFileWriterTest, ANameWithRecordTextsIsMadeForEachRecordAndADateChangeMovesOn) {
  const Time day = Time::FromCivil(2021, 5, 6, 23, 59, 59, 0, Zone::Local());
  auto w = NewLoggerTypeFileWriter(Path("%M-%E.log"));
  w->SetMsgFormat("%M\n");
  for (const char* msg : {"a", "b", "a"}) w->LogWrite(Rec(4, "", msg, day));
  w->Close();
  auto by_date = NewLoggerTypeFileWriter(Path("d-%E.log"));
  by_date->SetMsgFormat("%M\n");
  by_date->LogWrite(Rec(4, "", "late", day));
  by_date->LogWrite(Rec(4, "", "next day", day.Add(Second)));
  by_date->Close();
  EXPECT_EQ(Files(), (std::vector<std::string>{"a-20210506.log", "a-20210506.log.1", "b-20210506.log",
                                               "d-20210506.log", "d-20210507.log"}));
  EXPECT_EQ(ReadText(Path("a-20210506.log")), "a\n");
  EXPECT_EQ(ReadText(Path("a-20210506.log.1")), "a\n");
  EXPECT_EQ(ReadText(Path("d-20210507.log")), "next day\n");
}

TEST_F(TypeFileWriterTest, SizeLimitClosesTheFullFileAndTheNextLineRotatesIt) {
  auto w = NewLoggerTypeFileWriter(Path("run.log"));
  w->SetMsgFormat("%M\n").ConfigMaxFileSize(100);
  const std::string line(59, 'x');  // 60 bytes with the line end
  for (int i = 0; i < 3; ++i) w->LogWrite(Rec(4, "", line));
  w->Close();
  EXPECT_EQ(ReadText(Path("run.log.1")), line + "\n" + line + "\n");
  EXPECT_EQ(ReadText(Path("run.log")), line + "\n");
}

TEST_F(TypeFileWriterTest, ReopeningRotatesTheFileOfAnEarlierRun) {
  for (const char* msg : {"first run", "second run"}) {
    auto w = NewLoggerTypeFileWriter(Path("run.log"));
    w->SetMsgFormat("%M\n");
    w->LogWrite(Rec(4, "", msg));
    w->Close();
  }
  EXPECT_EQ(ReadText(Path("run.log.1")), "first run\n");
  EXPECT_EQ(ReadText(Path("run.log")), "second run\n");
}

TEST_F(TypeFileWriterTest, WriteThroughLinesAreOnDiskBufferedOnesAtNameChangeAndClose) {
  auto through = NewLoggerTypeFileWriter(Path("through.log"));
  through->SetMsgFormat("%M\n");
  through->LogWrite(Rec(4, "", "now"));
  ASSERT_TRUE(Eventually([&] { return ReadText(Path("through.log")) == "now\n"; }));
  through->Close();

  const Time day1 = Time::FromCivil(2021, 5, 6, 23, 0, 0, 0, Zone::Local());
  const Time day2 = day1.Add(2 * Hour);
  auto cached = NewLoggerTypeFileWriter(Path("c-%E.log"));
  cached->SetMsgFormat("%M\n").ConfigFileCacheSize(8192);
  cached->LogWrite(Rec(4, "", "a", day1));
  cached->LogWrite(Rec(4, "", "b", day1));
  cached->LogWrite(Rec(4, "", "c", day2));
  // The step that wrote "c" first flushed the day-1 file and kept "c" in its buffer.
  ASSERT_TRUE(Eventually([&] { return ReadText(Path("c-20210506.log")) == "a\nb\n"; }));
  EXPECT_EQ(ReadText(Path("c-20210507.log")), "");
  cached->Close();
  EXPECT_EQ(ReadText(Path("c-20210507.log")), "c\n");
}

// The whole path from several logging threads to the files: threads log under one lock (so the
// order of their calls is known) into two types, through a logger whose queue is bounded and a
// writer with a small buffer; each file holds every line of its type, whole, in call order.
TEST_F(TypeFileWriterTest, LinesOfManyThreadsReachTheirFilesWholeAndInTheOrderLogged) {
  SafeLoggerRef log = SafeLogger::Make(1 << 20);
  auto writer = NewLoggerTypeFileWriter(Path("many.log"));
  writer->SetMsgFormat("[%L] %M|%P\n").ConfigFileCacheSize(300);
  log->AddWriter(writer);
  constexpr int kThreads = 6, kEach = 300;
  std::mutex order_mu;
  int next = 0;
  std::vector<std::string> want[2];
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < kEach; ++i) {
        std::lock_guard lock(order_mu);
        const int n = next++;
        const std::string type = n % 3 == 0 ? "odd" : "";
        const std::string msg = std::to_string(n) + " from " + std::to_string(t) + std::string(static_cast<size_t>(n % 50), '.');
        log->InfoTypef(type, "%s", msg);
        want[type.empty() ? 0 : 1].push_back("[INFO] " + msg + "|" + type);
      }
    });
  }
  for (auto& th : threads) th.join();
  log->Close();  // closes the writer: every buffered line is on disk
  const auto lines_of = [](const std::string& text) {
    std::vector<std::string> lines;
    for (size_t at = 0, nl; (nl = text.find('\n', at)) != std::string::npos; at = nl + 1) lines.push_back(text.substr(at, nl - at));
    return lines;
  };
  EXPECT_EQ(lines_of(ReadText(Path("many.log"))), want[0]);
  EXPECT_EQ(lines_of(ReadText(Path("many-odd.log"))), want[1]);
}

TEST_F(TypeFileWriterTest, OpenFailureIsReportedOnceCostsOnlyItsRecordsAndIsTriedAgain) {
  testsupport::WriteText(Path("blocker"), "a file where a folder should be");
  const std::string pattern = Path("blocker/x");
  auto w = NewLoggerTypeFileWriter(pattern + ".log");
  w->SetMsgFormat("%M\n");
  testing::internal::CaptureStderr();
  w->LogWrite(Rec(4, "", "lost"));
  w->LogWrite(Rec(4, "", "lost too"));
  w->LogWrite(Rec(4, "", "lost as well"));
  ASSERT_TRUE(Eventually([&] { return w->LostRecords() == 3; })) << w->LostRecords();
  std::filesystem::remove(Path("blocker"));  // the folder can be made now
  ASSERT_TRUE(Eventually([&] {
    w->LogWrite(Rec(4, "", "kept"));
    return std::filesystem::exists(pattern + ".log");
  }));
  w->Close();
  const std::string err = testing::internal::GetCapturedStderr();
  const std::string prefix = "FileLogWriter(\"" + pattern + "\"): ";
  // One complaint for the first record at once; the answer counts the records lost after it.
  EXPECT_EQ(err.rfind(prefix, 0), 0u) << err;
  EXPECT_NE(err.find("; records lost: 1\n" + prefix + "writing again; records lost: 2\n"), std::string::npos) << err;
  EXPECT_EQ(ReadText(pattern + ".log").rfind("kept\n", 0), 0u);
}

// A file that takes no more bytes (here a file-size limit; a full disk fails the same way) loses
// only the records it cannot take: the file keeps whole lines, nothing is rotated away, and the
// lines flow again once it takes bytes again.
TEST_F(TypeFileWriterTest, AFullFileLosesOnlyItsRecordsKeepsItsHistoryAndWritesAgainLater) {
  struct sigaction ignore {}, old_action {};
  ignore.sa_handler = SIG_IGN;
  ::sigaction(SIGXFSZ, &ignore, &old_action);  // as the host has it
  rlimit old_limit{};
  ::getrlimit(RLIMIT_FSIZE, &old_limit);
  AtScopeExit restore{[&] {
    ::setrlimit(RLIMIT_FSIZE, &old_limit);
    ::sigaction(SIGXFSZ, &old_action, nullptr);
  }};
  testsupport::WriteText(Path("run.log.1"), "an earlier generation\n");
  auto w = NewLoggerTypeFileWriter(Path("run.log"));
  w->SetMsgFormat("%M\n").ConfigMaxFileSize(2000);
  const auto line = [](int i) { return Sprintf("line %04d %s", i, std::string(89, '.')); };  // 100 bytes
  for (int i = 0; i < 10; ++i) w->LogWrite(Rec(4, "", line(i)));
  ASSERT_TRUE(Eventually([&] { return ReadText(Path("run.log")).size() == 1000; }));

  rlimit full = old_limit;
  full.rlim_cur = 1050;  // the eleventh line fits only in part
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &full), 0);
  testing::internal::CaptureStderr();
  for (int i = 10; i < 300; ++i) w->LogWrite(Rec(4, "", line(i)));
  ASSERT_TRUE(Eventually([&] { return w->LostRecords() == 290; })) << w->LostRecords();
  ::setrlimit(RLIMIT_FSIZE, &old_limit);  // space returns; the lines logged from now on come after

  ASSERT_TRUE(Eventually([&] {
    w->LogWrite(Rec(4, "", "again"));
    return ReadText(Path("run.log")).find("again\n") != std::string::npos;
  }));
  w->Close();
  const std::string err = testing::internal::GetCapturedStderr();

  std::string want;
  for (int i = 0; i < 10; ++i) want += line(i) + "\n";
  const std::string text = ReadText(Path("run.log"));
  EXPECT_EQ(text.substr(0, 1000), want) << "whole lines only: the torn eleventh line was cut off";
  EXPECT_EQ(text.find("line 0010"), std::string::npos);
  EXPECT_EQ(ReadText(Path("run.log.1")), "an earlier generation\n");
  EXPECT_FALSE(std::filesystem::exists(Path("run.log.2"))) << "nothing was rotated for lines never written";
  // One complaint, then one answer once lines were written again.
  const std::string complaint = "FileLogWriter(" + Path("run") + ") flush err ";
  EXPECT_EQ(err.rfind(complaint, 0), 0u) << err;
  int said = 0;
  for (size_t at = err.find("records lost"); at != std::string::npos; at = err.find("records lost", at + 1)) ++said;
  EXPECT_EQ(said, 2) << err;
  EXPECT_NE(err.find("writing again; records lost: "), std::string::npos) << err;
}

TEST_F(TypeFileWriterTest, AnExistingEmptyFileIsTakenAsItIsNotRotatedAway) {
  testsupport::WriteText(Path("run.log"), "");
  testsupport::WriteText(Path("run.log.1"), "lines of an earlier run\n");
  auto w = NewLoggerTypeFileWriter(Path("run.log"));
  w->SetMsgFormat("%M\n");
  w->LogWrite(Rec(4, "", "new"));
  w->Close();
  EXPECT_EQ(ReadText(Path("run.log")), "new\n");
  EXPECT_EQ(ReadText(Path("run.log.1")), "lines of an earlier run\n");
  EXPECT_FALSE(std::filesystem::exists(Path("run.log.2")));
}

TEST(LoggerCacheWriter, AdmittedRecordsReachTheCallbackThroughTheQueue) {
  std::mutex mu;
  std::vector<std::string> got;
  auto w = NewLoggerCacheWriter(1024, Millisecond,
                                [&](QueueTask& q) {
                                  q.PopTaskArgMaxFunc(100, [&](const VariantList& args) {
                                    auto rec =
                                        std::dynamic_pointer_cast<LogRecord>(*args.at(0).Get<ObjectRef>());
                                    std::lock_guard lock(mu);
                                    got.push_back(rec ? rec->Msg : "?");
                                    return true;
                                  });
                                },
                                {});
  AtScopeExit close{[&] { w->Close(); }};
  w->SetLvlFilter(5, 2);
  EXPECT_EQ(w->cacheQueue->WorkerNum(), 1);
  w->LogWrite(Rec(4, "", "info"));
  w->LogWrite(Rec(5, "", "warn"));
  w->LogWrite(Rec(6, "", "err"));
  ASSERT_TRUE(Eventually([&] {
    std::lock_guard lock(mu);
    return got.size() == 2;
  }));
  EXPECT_EQ(got, (std::vector<std::string>{"warn", "err"}));
}

// The consumer here waits until it is told to stop: Close tells it before it joins the worker.
TEST(LoggerCacheWriter, FullQueueDropsAndCountsAndCloseEndsAConsumerThatWaits) {
  Gate gate;
  auto w = NewLoggerCacheWriter(
      2, Millisecond, [&](QueueTask&) { gate.Wait(); }, [&] { gate.Open(); });
  AtScopeExit close{[&] { w->Close(); }};
  for (int i = 0; i < 5; ++i) w->LogWrite(Rec(4, "", "m"));
  EXPECT_EQ(w->cacheQueue->Count(), 2);
  EXPECT_EQ(w->cacheQueue->PushFailCnt(), 3);
}

}  // namespace
}  // namespace utils
