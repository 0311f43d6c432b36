// Subscriber calls per second of SubscribeCenter. Synchronous dispatch to 1, 10 and 100
// subscribers, guarded (DispMode 0, with its busy flag and trace) and plain (DispMode 1), against
// a plain loop over a std::vector<std::function> with the same callbacks. Asynchronous
// deliveries to 1 and 10 subscribers against the hub's pool used directly, a MultiGroupTask
// grouped by subscriber, in two forms: "Async/ref" posts each subscriber a task record that
// carries the message (sender, channel, data, tag) to the same callback, which is the work a
// delivery does, so the ratio is the hub's own cost (finding the channel, the subscriber's life
// and byte bound, its counters); "AsyncBareTask/ref" posts an empty task that only counts, so
// its ratio also charges the hub for carrying the message.
#include <atomic>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "ratio_reporter.h"
#include "runtime/hub/subscribe_center.h"
#include "runtime/pool/multi_group_task_rec_cache.h"

namespace {

constexpr int kAsyncMessages = 20000;

using Plain = std::function<bool(const utils::Variant& sender, const std::string& channel_id,
                                 const utils::Variant& subscriber_id, const utils::Variant& data,
                                 const utils::Variant& tag, bool* stop)>;

void ReportCalls(benchmark::State& state, double calls_per_iteration) {
  state.counters["calls/s"] =
      benchmark::Counter(static_cast<double>(state.iterations()) * calls_per_iteration, benchmark::Counter::kIsRate);
}

void BM_SyncOurs(benchmark::State& state, uint8_t mode) {
  const int n = static_cast<int>(state.range(0));
  auto hub = utils::NewSubscribeCenter();
  hub->ConfigDispMode(mode);
  int64_t sum = 0;
  for (int i = 0; i < n; ++i) {
    hub->SubscribeChannel("topic", i, [&sum](auto&&, auto&&, auto&&, const utils::Variant& data, auto&&, bool*) {
      sum += data.AsInt64();
      return true;
    });
  }
  const utils::Variant sender("bench"), data(int64_t{1}), tag;
  for (auto _ : state) benchmark::DoNotOptimize(hub->DispatchData("topic", sender, data, tag));
  benchmark::DoNotOptimize(sum);
  ReportCalls(state, n);
}

void BM_SyncRef(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  int64_t sum = 0;
  std::vector<Plain> subs;
  std::vector<utils::Variant> ids;
  for (int i = 0; i < n; ++i) {
    ids.emplace_back(i);
    subs.emplace_back([&sum](auto&&, auto&&, auto&&, const utils::Variant& data, auto&&, bool*) {
      sum += data.AsInt64();
      return true;
    });
  }
  const std::string channel("topic");
  const utils::Variant sender("bench"), data(int64_t{1}), tag;
  for (auto _ : state) {
    bool stop = false;
    int taken = 0;
    for (size_t i = 0; i < subs.size(); ++i) taken += subs[i](sender, channel, ids[i], data, tag, &stop) ? 1 : 0;
    benchmark::DoNotOptimize(taken);
  }
  benchmark::DoNotOptimize(sum);
  ReportCalls(state, n);
}

void WaitFor(const std::atomic<int>& done, int want) {
  while (done.load(std::memory_order_acquire) < want) std::this_thread::yield();
}

// The subscriber callback of the asynchronous runs: counts its calls.
utils::SubscribeCallback Counting(std::atomic<int>& done) {
  return [&done](auto&&...) {
    done.fetch_add(1, std::memory_order_release);
    return true;
  };
}

void BM_AsyncOurs(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  auto hub = utils::NewSubscribeCenterASync();
  hub->ConfigASyncTaskDefaultMaxQueue(kAsyncMessages);
  std::atomic<int> done{0};
  const std::string channel("topic");
  for (int i = 0; i < n; ++i) hub->SubscribeChannel(channel, i, Counting(done));
  for (auto _ : state) {
    done = 0;
    for (int m = 0; m < kAsyncMessages; ++m) hub->DispatchSimple(channel, m);
    WaitFor(done, kAsyncMessages * n);
  }
  ReportCalls(state, static_cast<double>(kAsyncMessages) * n);
  hub->Stop();
}

struct Subscriber {
  utils::Variant id;
  utils::SubscribeCallback cb;
};

// A message posted straight to the pool: the record carries what a delivery hands the callback.
struct DirectDelivery : utils::MultiGroupTaskRec {
  DirectDelivery(const Subscriber& to, const utils::Variant& s, const std::string& c, const utils::Variant& d,
                 const utils::Variant& t)
      : MultiGroupTaskRec(std::monostate{}, &Run), sub(to), sender(s), channel_id(c), data(d), tag(t) {}
  static void Run(utils::MultiGroupTaskRec& rec) {
    auto& d = static_cast<DirectDelivery&>(rec);
    bool stop = false;
    d.sub.cb(d.sender, d.channel_id, d.sub.id, d.data, d.tag, &stop);
  }
  const Subscriber& sub;
  const utils::Variant sender;
  const std::string channel_id;
  const utils::Variant data;
  const utils::Variant tag;
};

// The pool used directly, grouped by subscriber; post(pool, subscriber, message number) posts
// one delivery.
template <class Post>
void AsyncDirect(benchmark::State& state, Post&& post) {
  const int n = static_cast<int>(state.range(0));
  auto pool = utils::NewMultiGroupTask();
  pool->ConfigChannelMaxQueueSize(kAsyncMessages).Start();
  std::atomic<int> done{0};
  std::vector<Subscriber> subs;
  for (int i = 0; i < n; ++i) subs.push_back({utils::Variant(i), Counting(done)});
  for (auto _ : state) {
    done = 0;
    for (int m = 0; m < kAsyncMessages; ++m) {
      for (const Subscriber& sub : subs) post(*pool, sub, m, done);
    }
    WaitFor(done, kAsyncMessages * n);
  }
  ReportCalls(state, static_cast<double>(kAsyncMessages) * n);
  pool->Stop();
}

void BM_AsyncRef(benchmark::State& state) {
  const std::string channel("topic");
  const utils::Variant none;
  AsyncDirect(state, [&](utils::MultiGroupTask& pool, const Subscriber& sub, int m, std::atomic<int>&) {
    pool.PostTask(sub.id, utils::MakeTaskRec<DirectDelivery>(sub, none, channel, utils::Variant(m), none));
  });
}

void BM_AsyncBareTaskRef(benchmark::State& state) {
  AsyncDirect(state, [](utils::MultiGroupTask& pool, const Subscriber& sub, int, std::atomic<int>& done) {
    pool.PostTaskFunc(sub.id, [&done] { done.fetch_add(1, std::memory_order_release); });
  });
}

void SyncArgs(benchmark::internal::Benchmark* b) { b->ArgName("subscribers")->Arg(1)->Arg(10)->Arg(100); }
void AsyncArgs(benchmark::internal::Benchmark* b) {
  b->ArgName("subscribers")->Arg(1)->Arg(10)->UseRealTime()->Unit(benchmark::kMillisecond);
}

BENCHMARK_CAPTURE(BM_SyncOurs, guarded, utils::SubscribeCenter::kDispGuarded)->Name("SyncGuarded/ours")->Apply(SyncArgs);
BENCHMARK(BM_SyncRef)->Name("SyncGuarded/ref")->Apply(SyncArgs);
BENCHMARK_CAPTURE(BM_SyncOurs, plain, utils::SubscribeCenter::kDispPlain)->Name("SyncPlain/ours")->Apply(SyncArgs);
BENCHMARK(BM_SyncRef)->Name("SyncPlain/ref")->Apply(SyncArgs);
BENCHMARK(BM_AsyncOurs)->Name("Async/ours")->Apply(AsyncArgs);
BENCHMARK(BM_AsyncRef)->Name("Async/ref")->Apply(AsyncArgs);
BENCHMARK(BM_AsyncOurs)->Name("AsyncBareTask/ours")->Apply(AsyncArgs);
BENCHMARK(BM_AsyncBareTaskRef)->Name("AsyncBareTask/ref")->Apply(AsyncArgs);

}  // namespace

int main(int argc, char** argv) { return RunWithRatios(argc, argv); }
