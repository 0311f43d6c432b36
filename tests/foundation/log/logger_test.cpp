// The console logger's line layout with the caller's source position, the level tags, and the
// atomic replacement of the process-wide logger while other threads log.
#include "foundation/log/logger.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cctype>
#include <cstdio>
#include <thread>
#include <vector>

namespace {

using namespace utils;

// Runs fn with standard error captured; the text written.
template <class Fn>
std::string Stderr(Fn fn) {
  testing::internal::CaptureStderr();
  fn();
  return testing::internal::GetCapturedStderr();
}

// Whether line starts with a stamp "YYYY/MM/DD hh:mi:ss ".
bool HasStamp(std::string_view line) {
  static constexpr std::string_view mask = "dddd/dd/dd dd:dd:dd ";
  if (line.size() < mask.size()) return false;
  for (size_t i = 0; i < mask.size(); ++i) {
    const bool ok =
        mask[i] == 'd' ? std::isdigit(static_cast<unsigned char>(line[i])) != 0 : line[i] == mask[i];
    if (!ok) return false;
  }
  return true;
}

// The part after the stamp, which must be well formed.
std::string AfterStamp(const std::string& line) {
  EXPECT_TRUE(HasStamp(line)) << line;
  return line.size() >= 20 ? line.substr(20) : line;
}

TEST(DefaultLogger, SourcePositionForms) {
  EXPECT_EQ(SourcePosition("/src/plugins/plug.cpp", 42), "[plug.cpp:0042]");
  EXPECT_EQ(SourcePosition("plug.cpp", 7), "[plug.cpp:0007]");
  EXPECT_EQ(SourcePosition("dir/", 1), "[dir:0001]");
  EXPECT_EQ(SourcePosition("///", 1), "[/:0001]");
  EXPECT_EQ(SourcePosition("", 1), "[.:0001]");
  EXPECT_EQ(SourcePosition("a.cpp", 123456), "[a.cpp:123456]");
  EXPECT_EQ(SourcePosition("", 0), "");
  char want[64];
  std::snprintf(want, sizeof want, "[logger_test.cpp:%04d]", __LINE__ + 1);
  EXPECT_EQ(SourcePosition(SourceLocation::current()), want);
}

TEST(AppLog, StartsAsDefaultLoggerAndIsReplacedAtomically) {
  ASSERT_NE(dynamic_cast<DefaultLogger*>(AppLog().get()), nullptr);

  struct Counting final : ILogger {
    std::atomic<int64_t> n{0};
    void Close() override {}
    void DebugV(const SourceLocation&, std::span<const Variant>) override { ++n; }
    void DebugTypefV(const SourceLocation&, std::string_view, std::string_view,
                     std::span<const Variant>) override {
      ++n;
    }
    void DebugfV(const SourceLocation&, std::string_view, std::span<const Variant>) override { ++n; }
    void ErrV(const SourceLocation&, std::span<const Variant>) override { ++n; }
    void ErrTypefV(const SourceLocation&, std::string_view, std::string_view,
                   std::span<const Variant>) override {
      ++n;
    }
    void ErrfV(const SourceLocation&, std::string_view, std::span<const Variant>) override { ++n; }
    void InfoV(const SourceLocation&, std::span<const Variant>) override { ++n; }
    void InfoTypefV(const SourceLocation&, std::string_view, std::string_view,
                    std::span<const Variant>) override {
      ++n;
    }
    void InfofV(const SourceLocation&, std::string_view, std::span<const Variant> v) override {
      n += v.size() == 1 ? 1 : 1000000;
    }
    void WarnV(const SourceLocation&, std::span<const Variant>) override { ++n; }
    void WarnTypefV(const SourceLocation&, std::string_view, std::string_view,
                    std::span<const Variant>) override {
      ++n;
    }
    void WarnfV(const SourceLocation&, std::string_view, std::span<const Variant>) override { ++n; }
  };

  auto a = std::make_shared<Counting>();
  auto b = std::make_shared<Counting>();
  const std::shared_ptr<ILogger> original = SetAppLog(a);
  std::atomic<bool> stop{false};
  constexpr int kThreads = 4, kCalls = 20000;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([] {
      for (int i = 0; i < kCalls; ++i) AppLog()->Infof("i=%d", i);
    });
  }
  std::thread swapper([&] {
    for (int i = 0; !stop; ++i) SetAppLog(i % 2 ? std::shared_ptr<ILogger>(a) : std::shared_ptr<ILogger>(b));
  });
  for (auto& t : threads) t.join();
  stop = true;
  swapper.join();
  EXPECT_EQ(a->n + b->n, int64_t{kThreads} * kCalls);  // every line went to one of them

  SetAppLog(nullptr);  // a null logger installs a fresh console logger
  EXPECT_NE(dynamic_cast<DefaultLogger*>(AppLog().get()), nullptr);
  SetAppLog(original);
  EXPECT_EQ(AppLog(), original);
}

TEST(AppLog, ConsoleLinesOfParallelThreadsDoNotInterleave) {
  const std::string out = Stderr([] {
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
      threads.emplace_back([t] {
        for (int i = 0; i < 200; ++i) AppLog()->Infof("thread %d line %d %s", t, i, std::string(100, 'x'));
      });
    }
    for (auto& t : threads) t.join();
  });
  size_t n = 0, start = 0;
  const std::string tail = std::string(100, 'x');
  while (start < out.size()) {
    const size_t end = out.find('\n', start);
    ASSERT_NE(end, std::string::npos);
    const std::string one = out.substr(start, end - start);
    ASSERT_TRUE(HasStamp(one)) << one;
    const std::string rest = one.substr(20);
    ASSERT_EQ(rest.rfind("[logger_test.cpp:", 0), 0u) << one;
    ASSERT_NE(rest.find("][info]thread "), std::string::npos) << one;
    ASSERT_EQ(rest.substr(rest.size() - 101), " " + tail) << one;
    ++n;
    start = end + 1;
  }
  EXPECT_EQ(n, 800u);
}

// The tests below rename this file with #line; they stay last.

TEST(DefaultLogger, LineLayoutWithTheCallersPosition) {
  DefaultLogger log;
  const std::string line = Stderr([&] {
#line 42 "plug.src"
    log.Infof("x=%d", 5);
  });
  EXPECT_EQ(AfterStamp(line), "[plug.src:0042][info]x=5\n");

  const std::string five = Stderr([&] {
#line 12345 "dir/sub/plug.src"
    log.Errf("e");
  });
  EXPECT_EQ(AfterStamp(five), "[plug.src:12345][err]e\n");
}

TEST(DefaultLogger, LevelTagsAndMessages) {
  DefaultLogger log;
  struct Case {
    std::function<void()> call;
    const char* want;
  } cases[] = {
#line 7 "t.cpp"
      {[&] { log.Debug("a", 1, 2); }, "[t.cpp:0007][debug]a1 2\n"},
      {[&] { log.Debugf("%s-%d", "d", 1); }, "[t.cpp:0008][debug]d-1\n"},
      {[&] { log.DebugTypef("STATE", "%v", true); }, "[t.cpp:0009][debug]true\n"},
      {[&] { log.Info(1, 2, "x", 3); }, "[t.cpp:0010][info]1 2x3\n"},
      {[&] { log.InfoTypef("plugs", "i"); }, "[t.cpp:0011][info]i\n"},
      {[&] { log.Err("boom"); }, "[t.cpp:0012][err]boom\n"},
      {[&] { log.ErrTypef("plugs", "e=%d", 3); }, "[t.cpp:0013][err]e=3\n"},
      {[&] { log.Errf("e=%d", 3); }, "[t.cpp:0014][err]e=3\n"},
      {[&] { log.Warn("w"); }, "[t.cpp:0015][Warn]w\n"},
      {[&] { log.Warnf("w"); }, "[t.cpp:0016][warn]w\n"},
      {[&] { log.WarnTypef("", "w"); }, "[t.cpp:0017][warn]w\n"},
      {[&] { log.Infof("ends\n"); }, "[t.cpp:0018][info]ends\n"},
      {[&] { log.Infof("two\n\n"); }, "[t.cpp:0019][info]two\n\n"},
      {[&] { log.Info(); }, "[t.cpp:0020][info]\n"},
      {[&] { log.Infof("%d%%", 5); }, "[t.cpp:0021][info]5%\n"},
      // Values are outside text: their line breaks are escaped, so they end no line.
      {[&] { log.Info("ends\n"); }, "[t.cpp:0023][info]ends\\n\n"},
  };
  for (const Case& c : cases) EXPECT_EQ(AfterStamp(Stderr(c.call)), c.want);
  Stderr([&] { log.Close(); });
}

}  // namespace
