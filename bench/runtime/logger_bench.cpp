// Logging calls per second of SafeLogger from 1, 4 and 8 threads to a writer that formats each
// record's line and writes it to /dev/null through stdio, and lines per second from one thread
// through LoggerTypeFileWriter to a file, each against a synchronous logger (the line formatted
// with localtime_r and snprintf in the caller, fwrite under one mutex) writing the same text to
// /dev/null and to a file respectively. A round ends when every line has been handed over (the
// null writer wrote it, or Close wrote it), so queueing never flatters our side.
#include <stdio.h>
#include <time.h>

#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <source_location>
#include <string>
#include <thread>
#include <vector>

#include "ratio_reporter.h"
#include "runtime/log/logger_type_file_writer.h"
#include "runtime/log/safe_logger.h"

namespace {

constexpr int kCallsPerRound = 40000;

constexpr char kPattern[] = "[%D %T] [%L] %M (%s)\r\n";

// Our side of the null-sink runs: the line of every record, as a console writer makes it, written
// to /dev/null through stdio (only the logger's writer thread calls it). WaitFor sleeps until
// the given number of lines was written, so waiting takes no processor from the logger.
class NullWriter final : public utils::ILogWriter {
 public:
  NullWriter() : file_(std::fopen("/dev/null", "w")) {}
  ~NullWriter() override { std::fclose(file_); }
  void LogWrite(const utils::LogRecordRef& rec) override {
    line_.clear();
    utils::AppendLogRecord(line_, kPattern, *rec);
    std::fwrite(line_.data(), 1, line_.size(), file_);
    // seq_cst on both sides: either this call sees the target or WaitFor sees the count.
    if (seen_.fetch_add(1) + 1 == want_.load()) {
      std::lock_guard lock(mu_);
      done_.notify_one();
    }
  }
  void Close() override { std::fflush(file_); }
  void WaitFor(int64_t lines) {
    std::unique_lock lock(mu_);
    want_.store(lines);
    done_.wait(lock, [&] { return seen_.load() >= lines; });
  }

 private:
  FILE* file_;
  std::string line_;
  std::atomic<int64_t> seen_{0};
  std::atomic<int64_t> want_{-1};
  std::mutex mu_;
  std::condition_variable done_;
};

// The call-site text our records carry, "<function>:<line>", for the reference to print as well.
std::string CallSite(std::source_location at = std::source_location::current()) { return utils::CallSiteOf(at); }

// The reference: formats the same line in the caller's thread and writes it under one mutex.
class SyncLogger {
 public:
  explicit SyncLogger(const char* path) : file_(std::fopen(path, "w")) {}
  ~SyncLogger() {
    if (file_) std::fclose(file_);
  }
  void Info(const char* site, int n) {
    char msg[64];
    std::snprintf(msg, sizeof msg, "request %d done", n);
    const time_t now = time(nullptr);
    struct tm tm;
    localtime_r(&now, &tm);
    char out[256];
    const int len = std::snprintf(out, sizeof out, "[%04d-%02d-%02d %02d:%02d:%02d %s] [INFO] %s (%s)\r\n",
                                  tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec,
                                  tm.tm_zone, msg, site);
    std::lock_guard lock(mu_);
    std::fwrite(out, 1, static_cast<size_t>(len), file_);
  }

 private:
  std::mutex mu_;
  FILE* file_;
};

template <class LogFn>
void ParallelCalls(int threads, LogFn log) {
  std::vector<std::thread> pool;
  for (int t = 0; t < threads; ++t) {
    pool.emplace_back([&, t] {
      for (int i = t; i < kCallsPerRound; i += threads) log(i);
    });
  }
  for (auto& th : pool) th.join();
}

void Report(benchmark::State& state, const char* counter) {
  state.counters[counter] = benchmark::Counter(static_cast<double>(state.iterations()) * kCallsPerRound,
                                               benchmark::Counter::kIsRate);
}

void BM_NullOurs(benchmark::State& state) {
  const int threads = static_cast<int>(state.range(0));
  auto log = utils::NewSafeLogger(0);
  auto null = std::make_shared<NullWriter>();
  log->AddWriter(null);
  int64_t want = 0;
  for (auto _ : state) {
    ParallelCalls(threads, [&](int i) { log->Infof("request %d done", i); });
    want += kCallsPerRound;
    null->WaitFor(want);
  }
  Report(state, "calls/s");
  log->Close();
}

void BM_NullRef(benchmark::State& state) {
  const int threads = static_cast<int>(state.range(0));
  SyncLogger log("/dev/null");
  const std::string site = CallSite();
  for (auto _ : state) ParallelCalls(threads, [&](int i) { log.Info(site.c_str(), i); });
  Report(state, "calls/s");
}

std::string BenchFile(const char* name) {
  return (std::filesystem::temp_directory_path() / name).string();
}

void BM_FileOurs(benchmark::State& state) {
  const std::string path = BenchFile("logger_bench_ours.log");
  for (auto _ : state) {
    auto log = utils::NewSafeLogger(0);
    auto writer = utils::NewLoggerTypeFileWriter(path);
    writer->SetMsgFormat(kPattern).ConfigFileCacheSize(64 * 1024);
    log->AddWriter(writer);
    ParallelCalls(1, [&](int i) { log->Infof("request %d done", i); });
    log->Close();  // every line is on disk after this
  }
  Report(state, "lines/s");
  std::filesystem::remove(path);
  std::filesystem::remove(path + ".1");
}

void BM_FileRef(benchmark::State& state) {
  const std::string path = BenchFile("logger_bench_ref.log");
  const std::string site = CallSite();
  for (auto _ : state) {
    SyncLogger log(path.c_str());
    ParallelCalls(1, [&](int i) { log.Info(site.c_str(), i); });
  }
  Report(state, "lines/s");
  std::filesystem::remove(path);
}

BENCHMARK(BM_NullOurs)->Name("NullWriter/ours")->ArgName("threads")->Arg(1)->Arg(4)->Arg(8)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_NullRef)->Name("NullWriter/ref")->ArgName("threads")->Arg(1)->Arg(4)->Arg(8)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FileOurs)->Name("FileWriter/ours/1thread")->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FileRef)->Name("FileWriter/ref/1thread")->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) { return RunWithRatios(argc, argv); }
