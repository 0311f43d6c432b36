#include "runtime/log/safe_logger.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "foundation/text/date_helpers.h"
#include "foundation/threads/panic.h"
#include "foundation/variant/sprintf.h"
#include "runtime/log/log_test_writers.h"
#include "support/eventually.h"

namespace utils {
namespace {

using runtimetest::AtScopeExit;
using runtimetest::RecordingWriter;
using runtimetest::ThrowingWriter;
using testsupport::Eventually;

TEST(SafeLogger, RecordsCarryLevelTypeMessageSourceAndTime) {
  auto clock = std::make_shared<ManualClock>();
  SafeLoggerRef log = SafeLogger::Make(0, clock);
  auto w = std::make_shared<RecordingWriter>();
  log->AddWriter(w);
  const unsigned line = __LINE__ + 1;
  log->Infof("%s:%d");
  log->Info("a", 1, 2);
  log->Debugf("x=%d", 5);
  log->WarnTypef("plugs", "%q", "q");
  log->Err(Error::New("bad"));
  log->Logf(7, "seven");
  log->LogTypef("STATE", 3, "%v", 1.5);
  const Variant none[] = {Variant()};
  log->LogMsgRaw("raw", Bytes{1, 2}, "100%", std::span<const Variant>(none).subspan(1));
  log->Close();

  struct Want {
    LogLevel level;
    const char* type;
    const char* msg;
  };
  const Want want[] = {{4, "", "%s:%d"}, {4, "", "a1 2"},     {2, "", "x=5"},    {5, "plugs", "\"q\""},
                       {6, "", "bad"},   {7, "", "seven"},    {3, "STATE", "1.5"}, {4, "raw", "100%"}};
  auto recs = w->Records();
  ASSERT_EQ(recs.size(), std::size(want));
  for (size_t i = 0; i < recs.size(); ++i) {
    EXPECT_EQ(recs[i]->Level, want[i].level) << i;
    EXPECT_EQ(recs[i]->Typestr, want[i].type) << i;
    EXPECT_EQ(recs[i]->Msg, want[i].msg) << i;
    EXPECT_TRUE(recs[i]->Created == clock->Now()) << i;
  }
  const std::string source = recs[0]->Source;
  EXPECT_TRUE(source.ends_with("_Test::TestBody:" + std::to_string(line))) << source;
  EXPECT_EQ(source.find('/'), std::string::npos) << source;  // no path of the build machine
  EXPECT_TRUE(recs[7]->Source.empty());
  EXPECT_EQ(recs[7]->Buf, (Bytes{1, 2}));
}

TEST(SafeLogger, EachCallSiteIsNamedByItsOwnLine) {
  SafeLoggerRef log = SafeLogger::Make(0);
  auto w = std::make_shared<RecordingWriter>();
  log->AddWriter(w);
  const unsigned first = __LINE__ + 3;
  for (int i = 0; i < 3; ++i) {
    // Two sites, one after the other.
    log->Info("a");
    log->Info("b");
  }
  log->Close();
  auto recs = w->Records();
  ASSERT_EQ(recs.size(), 6u);
  for (size_t i = 0; i < recs.size(); ++i) {
    EXPECT_TRUE(recs[i]->Source.ends_with(":" + std::to_string(first + i % 2))) << recs[i]->Source;
  }
}

TEST(SafeLogger, CloseWritesEverythingQueuedThenClosesWritersAndDropsLaterRecords) {
  SafeLoggerRef log = SafeLogger::Make(0);
  auto w = std::make_shared<RecordingWriter>();
  w->hold = true;  // records pile up behind the first one
  log->AddWriter(w);
  for (int i = 0; i < 500; ++i) log->Infof("n=%d", i);
  ASSERT_TRUE(Eventually([&] { return w->entered >= 1; }));
  w->gate.Open();
  log->Close();
  auto recs = w->Records();
  ASSERT_EQ(recs.size(), 500u);
  for (int i = 0; i < 500; ++i) EXPECT_EQ(recs[i]->Msg, "n=" + std::to_string(i));
  EXPECT_EQ(w->Closes(), 1);
  EXPECT_EQ(w->ClosedAfter(), 500u);
  log->Info("late");
  log->Close();  // a second Close changes nothing
  EXPECT_EQ(w->Records().size(), 500u);
  EXPECT_EQ(w->Closes(), 1);
}

// A logger with a queue limit whose writer thread is blocked in its writer with the record "held".
struct HeldLogger {
  explicit HeldLogger(int limit, std::shared_ptr<const Clock> clock = nullptr) : log(SafeLogger::Make(limit, clock)) {
    w->hold = true;
    log->AddWriter(w);
    log->Info("held");
  }
  ~HeldLogger() {
    w->gate.Open();
    log->Close();
  }
  bool Blocked() {
    return Eventually([&] { return w->entered == 1; });
  }
  const std::shared_ptr<RecordingWriter> w = std::make_shared<RecordingWriter>();
  const SafeLoggerRef log;
};

TEST(SafeLogger, FullQueueDropsAndWarnsAtOnceThenNotBefore120Seconds) {
  auto clock = std::make_shared<ManualClock>();
  HeldLogger held(2, clock);
  const auto& [w, log] = held;
  ASSERT_TRUE(held.Blocked());
  const Time started = clock->Now();
  log->Info("q1");
  log->Info("q2");
  const auto warning = [&](int64_t ms) {
    return Sprintf("[%s]日志堆积[2]已经满了, 最大缓存数量[2], 压入日志将被忽略, 当前日志执行:%v, 耗时:%d ms\n",
                   DateTimeString2(clock->Now()), Variant(std::static_pointer_cast<ILogWriter>(w)), ms);
  };
  testing::internal::CaptureStderr();
  log->Info("dropped 1");
  log->Info("dropped 2");
  EXPECT_EQ(testing::internal::GetCapturedStderr(), warning(0));

  clock->Advance(120 * Second);
  testing::internal::CaptureStderr();
  log->Info("dropped 3");
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");

  clock->Advance(Second);
  testing::internal::CaptureStderr();
  log->Info("dropped 4");
  EXPECT_EQ(testing::internal::GetCapturedStderr(), warning(clock->Now().Sub(started) / Millisecond));

  w->gate.Open();
  log->Close();
  std::vector<std::string> msgs;
  for (const auto& r : w->Records()) msgs.push_back(r->Msg);
  EXPECT_EQ(msgs, (std::vector<std::string>{"held", "q1", "q2"}));
}

// Threads log under one lock, so the order of their calls is known; each thread keeps its own
// queue shard, and the records must still come out in call order, none lost.
TEST(SafeLogger, RecordsOfManyThreadsComeOutWholeInTheOrderTheyWereLogged) {
  SafeLoggerRef log = SafeLogger::Make(0);
  auto w = std::make_shared<RecordingWriter>();
  log->AddWriter(w);
  constexpr int kThreads = 8, kEach = 500;
  std::mutex order_mu;
  int next = 0;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < kEach; ++i) {
        std::lock_guard lock(order_mu);
        log->Infof("%d from %d", next++, t);
      }
    });
  }
  for (auto& th : threads) th.join();
  log->Close();
  auto recs = w->Records();
  ASSERT_EQ(recs.size(), size_t{kThreads * kEach});
  for (int i = 0; i < kThreads * kEach; ++i) {
    ASSERT_TRUE(recs[static_cast<size_t>(i)]->Msg.starts_with(std::to_string(i) + " from ")) << i;
  }
}

// The message of record n of the reuse test: sizes from empty to beyond what the record pool
// keeps for reuse and beyond one chunk of the queue.
std::string ReuseMessage(int n) {
  const size_t size = n % 50 == 0 ? 9000 : n % 5 == 0 ? 3000 : static_cast<size_t>(n % 40);
  return std::string(size, static_cast<char>('a' + n % 26));
}

// Hands every record to a thread of its own, which checks it and drops it there (so records come
// back to the pool from another thread, as from a file writer's workers); keeps every seventh.
class HandOffWriter final : public ILogWriter {
 public:
  HandOffWriter() : dropper_([this] { Drop(); }) {}
  ~HandOffWriter() override { Stop(); }
  void LogWrite(const LogRecordRef& rec) override {
    std::lock_guard lock(mu_);
    if (seen_++ % 7 == 0) kept_.push_back(rec);
    handed_.push_back(rec);
    cv_.notify_one();
  }
  void Close() override {}
  int Seen() {
    std::lock_guard lock(mu_);
    return seen_;
  }
  // Ends the dropping thread; returns the kept records.
  std::vector<LogRecordRef> Stop() {
    {
      std::lock_guard lock(mu_);
      stop_ = true;
      cv_.notify_one();
    }
    if (dropper_.joinable()) dropper_.join();
    return kept_;
  }
  std::atomic<int> wrong{0};

 private:
  void Drop() {
    std::unique_lock lock(mu_);
    for (;;) {
      cv_.wait(lock, [&] { return stop_ || !handed_.empty(); });
      if (handed_.empty()) return;
      std::vector<LogRecordRef> batch;
      batch.swap(handed_);
      lock.unlock();
      for (const LogRecordRef& rec : batch) {
        if (rec->Msg != ReuseMessage(std::stoi(rec->Typestr))) wrong.fetch_add(1);
      }
      batch.clear();  // most records lose their last reference here
      lock.lock();
    }
  }
  std::mutex mu_;
  std::condition_variable cv_;
  std::vector<LogRecordRef> handed_, kept_;
  int seen_ = 0;
  bool stop_ = false;
  std::thread dropper_;
};

// The queue reuses its entries once their records were handed out, and the record pool reuses
// records once every holder let them go. A record a writer holds must keep its own texts and
// bytes whatever is logged after it: messages of every size, raw bytes, from several threads,
// in rounds that let the queue run empty so that its entries come round again.
TEST(SafeLogger, RecordsKeepTheirTextsWhileEntriesAndRecordsAreReused) {
  SafeLoggerRef log = SafeLogger::Make(0);
  auto w = std::make_shared<HandOffWriter>();
  log->AddWriter(w);
  constexpr int kThreads = 4, kRounds = 5, kEach = 400;
  for (int round = 0; round < kRounds; ++round) {
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
      threads.emplace_back([&, t] {
        for (int i = 0; i < kEach; ++i) {
          const int n = (round * kThreads + t) * kEach + i;
          if (n % 3 == 0) {
            const Variant none[] = {Variant()};
            log->LogMsgRaw(std::to_string(n), Bytes(static_cast<size_t>(n % 100), static_cast<uint8_t>(n)),
                           ReuseMessage(n), std::span<const Variant>(none).subspan(1));
          } else {
            log->InfoTypef(std::to_string(n), "%s", ReuseMessage(n));
          }
        }
      });
    }
    for (auto& th : threads) th.join();
    ASSERT_TRUE(Eventually([&] { return w->Seen() == (round + 1) * kThreads * kEach; }));
  }
  log->Close();
  const std::vector<LogRecordRef> kept = w->Stop();
  EXPECT_EQ(w->wrong.load(), 0);
  ASSERT_EQ(kept.size(), size_t{(kRounds * kThreads * kEach + 6) / 7});
  for (const LogRecordRef& rec : kept) {
    const int n = std::stoi(rec->Typestr);
    ASSERT_EQ(rec->Msg, ReuseMessage(n)) << n;
    if (n % 3 == 0) {
      EXPECT_EQ(rec->Buf, Bytes(static_cast<size_t>(n % 100), static_cast<uint8_t>(n))) << n;
      EXPECT_TRUE(rec->Source.empty()) << n;
    } else {
      EXPECT_TRUE(rec->Buf.empty()) << n;
      EXPECT_NE(rec->Source.find("TestBody"), std::string::npos) << rec->Source;
    }
  }
}

// While the writer is held, a burst of about 1 MB lies in the queue: past its first page-sized
// chunks the chain takes ever larger ones, and messages larger than a page chunks of their own.
// Every record comes out whole and in order, and so do the records of a second run logged once
// the queue has drained (its chunks then come from the spares again).
TEST(SafeLogger, ABurstTheWriterLagsBehindComesOutWholeAndInOrder) {
  const auto message = [](int n) {
    const size_t size = n % 97 == 0 ? 5000 : n % 13 == 0 ? 2000 : static_cast<size_t>(n % 50);
    return std::to_string(n) + ":" + std::string(size, static_cast<char>('a' + n % 26));
  };
  constexpr int kBurst = 3000, kAfter = 500;
  HeldLogger held(0);
  const auto& w = held.w;
  const auto& log = held.log;
  ASSERT_TRUE(held.Blocked());
  for (int n = 0; n < kBurst; ++n) log->Infof("%s", message(n));
  w->gate.Open();
  ASSERT_TRUE(Eventually([&] { return w->Records().size() == size_t{kBurst + 1}; }));
  for (int n = kBurst; n < kBurst + kAfter; ++n) log->Infof("%s", message(n));
  log->Close();
  const auto recs = w->Records();
  ASSERT_EQ(recs.size(), size_t{kBurst + kAfter + 1});
  EXPECT_EQ(recs[0]->Msg, "held");
  for (int n = 0; n < kBurst + kAfter; ++n) ASSERT_EQ(recs[static_cast<size_t>(n) + 1]->Msg, message(n)) << n;
}

TEST(SafeLogger, TheLimitHoldsForAllThreadsTogether) {
  HeldLogger held(50);
  const auto& [w, log] = held;
  ASSERT_TRUE(held.Blocked());
  testing::internal::CaptureStderr();
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < 100; ++i) log->Info("more");
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_NE(testing::internal::GetCapturedStderr().find("日志堆积[50]已经满了"), std::string::npos);
  w->gate.Open();
  log->Close();
  EXPECT_EQ(w->Records().size(), 51u);
}

// A message may carry what a peer sent: large ones are bounded by their bytes, not their count.
// (Formats without values, which are not cut to excerpts as values are, make them here.)
TEST(SafeLogger, LargeRecordsWaitingHoldAtMostTheByteBoundWhateverTheCountLimit) {
  const std::string mb(1'000'000, 'x');
  HeldLogger held(0);
  const auto& [w, log] = held;
  ASSERT_TRUE(held.Blocked());
  testing::internal::CaptureStderr();
  for (int i = 0; i < 10; ++i) log->Infof(mb);
  EXPECT_NE(testing::internal::GetCapturedStderr().find("已经满了"), std::string::npos);
  w->gate.Open();
  ASSERT_TRUE(Eventually([&] { return w->Records().size() == 5u; }));
  // Once written, the bytes are free again; one record larger than the bound enters an empty queue.
  const std::string large(6'000'000, 'y');
  log->Infof(large);
  ASSERT_TRUE(Eventually([&] { return w->Records().size() == 6u; }));
  log->Info("after");
  log->Close();
  const auto recs = w->Records();
  ASSERT_EQ(recs.size(), 7u);
  EXPECT_EQ(recs[5]->Msg.size(), 6'000'000u);
  EXPECT_EQ(recs[6]->Msg, "after");
}

TEST(SafeLogger, AFailingWriterCostsOnlyItsOwnCalls) {
  std::atomic<int> failures{0};
  SetPanicHook([&](const Variant&, const VariantList&) {
    ++failures;
    return true;
  });
  AtScopeExit unhook{[] { SetPanicHook(nullptr); }};
  SafeLoggerRef log = SafeLogger::Make(0);
  auto before = std::make_shared<RecordingWriter>();
  auto after = std::make_shared<RecordingWriter>();
  log->AddWriter(before);
  log->AddWriter(std::make_shared<ThrowingWriter>());
  log->AddWriter(after);
  for (int i = 0; i < 3; ++i) log->Infof("n=%d", i);
  log->Close();
  EXPECT_EQ(before->Records().size(), 3u);
  EXPECT_EQ(after->Records().size(), 3u);
  EXPECT_EQ(after->Closes(), 1);
  EXPECT_EQ(failures, 4);  // three records and the close
}

TEST(SafeLogger, RemovedWriterGetsNoFurtherRecords) {
  SafeLoggerRef log = SafeLogger::Make(0);
  auto w = std::make_shared<RecordingWriter>();
  log->AddWriter(w);
  log->Info("one");
  ASSERT_TRUE(Eventually([&] { return w->Records().size() == 1; }));
  EXPECT_TRUE(log->RemoveWriter(w));
  EXPECT_FALSE(log->RemoveWriter(w));
  log->Info("two");
  log->Close();
  EXPECT_EQ(w->Records().size(), 1u);
  EXPECT_EQ(w->Closes(), 0);
}

}  // namespace
}  // namespace utils
