// Posts per second and post-to-run latency of MultiGroupTask with 1 and 1000 groups and 1 to 8
// posting threads, against a plain pool (one mutex, one condition variable, one FIFO of
// std::function, the same number of workers) on the same work.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "ratio_reporter.h"
#include "runtime/pool/multi_group_task.h"

namespace {

constexpr int kWorkers = 4;
constexpr int kTasksPerRound = 20000;
using Clock = std::chrono::steady_clock;

class PlainPool {
 public:
  explicit PlainPool(int n) {
    for (int i = 0; i < n; ++i) threads_.emplace_back([this] { Work(); });
  }
  ~PlainPool() {
    {
      std::lock_guard lock(mu_);
      stop_ = true;
    }
    cv_.notify_all();
    for (auto& t : threads_) t.join();
  }
  void Post(std::function<void()> fn) {
    {
      std::lock_guard lock(mu_);
      q_.push_back(std::move(fn));
    }
    cv_.notify_one();
  }

 private:
  void Work() {
    std::unique_lock lock(mu_);
    for (;;) {
      cv_.wait(lock, [&] { return stop_ || !q_.empty(); });
      if (q_.empty()) return;
      auto fn = std::move(q_.front());
      q_.pop_front();
      lock.unlock();
      fn();
      lock.lock();
    }
  }
  std::mutex mu_;
  std::condition_variable cv_;
  std::deque<std::function<void()>> q_;
  bool stop_ = false;
  std::vector<std::thread> threads_;
};

// One round: `posters` threads post kTasksPerRound tasks over `groups` keys and the round ends
// when all have run. Each task adds its post-to-run time to the latency sum. Both pools get the
// task moved in; a post that is refused (post answers false; the queues are as long as a round,
// so none should be) counts as done and in refused.
template <class PostFn>
void Round(int groups, int posters, PostFn post, std::atomic<int64_t>& lat_ns, std::atomic<int>& done,
           std::atomic<int>& refused) {
  done = 0;
  std::vector<std::thread> threads;
  for (int p = 0; p < posters; ++p) {
    threads.emplace_back([&, p] {
      for (int i = p; i < kTasksPerRound; i += posters) {
        const auto posted = Clock::now();
        const bool accepted = post(i % groups, [posted, &lat_ns, &done] {
          lat_ns += std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - posted).count();
          done.fetch_add(1, std::memory_order_release);
        });
        if (!accepted) {
          refused.fetch_add(1, std::memory_order_relaxed);
          done.fetch_add(1, std::memory_order_release);
        }
      }
    });
  }
  for (auto& t : threads) t.join();
  while (done.load(std::memory_order_acquire) < kTasksPerRound) std::this_thread::yield();
}

void Report(benchmark::State& state, int64_t lat_ns) {
  const double tasks = static_cast<double>(state.iterations()) * kTasksPerRound;
  state.counters["posts/s"] = benchmark::Counter(tasks, benchmark::Counter::kIsRate);
  state.counters["latency_us"] = static_cast<double>(lat_ns) / tasks / 1000.0;
}

void BM_Ours(benchmark::State& state) {
  const int groups = static_cast<int>(state.range(0)), posters = static_cast<int>(state.range(1));
  auto pool = utils::NewMultiGroupTask();
  pool->ConfigMinWork(kWorkers).ConfigMaxWork(kWorkers).ConfigChannelMaxQueueSize(kTasksPerRound).Start();
  std::atomic<int64_t> lat{0};
  std::atomic<int> done{0};
  std::atomic<int> refused{0};
  for (auto _ : state) {
    Round(groups, posters, [&](int g, std::function<void()> fn) { return !pool->PostTaskFunc(g, std::move(fn)); },
          lat, done, refused);
  }
  if (refused > 0) state.SkipWithError("posts refused: the figures do not count");
  Report(state, lat);
  pool->Stop();
}

void BM_Ref(benchmark::State& state) {
  const int groups = static_cast<int>(state.range(0)), posters = static_cast<int>(state.range(1));
  PlainPool pool(kWorkers);
  std::atomic<int64_t> lat{0};
  std::atomic<int> done{0};
  std::atomic<int> refused{0};
  for (auto _ : state) {
    Round(groups, posters, [&](int, std::function<void()> fn) {
      pool.Post(std::move(fn));
      return true;
    }, lat, done, refused);
  }
  Report(state, lat);
}

void Args(benchmark::internal::Benchmark* b) {
  b->ArgNames({"groups", "posters"});
  for (int groups : {1, 1000}) {
    for (int posters : {1, 2, 4, 8}) b->Args({groups, posters});
  }
  b->UseRealTime()->Unit(benchmark::kMillisecond);
}

BENCHMARK(BM_Ours)->Name("Pool/ours")->Apply(Args);
BENCHMARK(BM_Ref)->Name("Pool/ref")->Apply(Args);

}  // namespace

int main(int argc, char** argv) { return RunWithRatios(argc, argv); }
