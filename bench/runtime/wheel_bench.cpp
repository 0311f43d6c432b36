// Timer adds per second and the cost of one tick with 100 000 repeating records (intervals
// spread over 1 s to 100 s), for the time wheel against a binary-heap timer queue under a mutex
// (std::priority_queue ordered by due time) that does the same work: file each record and, per
// 100 ms tick, start and refile every record that is due.
//
// The bare heap ("Timers") is the named reference: its entries hold only a due time and an
// interval, counted from the queue's own current time (no clock read per add). An add of ours
// must do more: make the record that carries the timer's handle, id and callback, and work out
// its slot and laps from the current slot (the intervals here are whole numbers of ticks, so it
// reads no clock either). "TimersWithRecords" is a second reference that does that work too:
// its entries own an id and a callback in one allocated record per timer.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <queue>
#include <random>
#include <vector>

#include "foundation/variant/clock.h"
#include "foundation/variant/variant.h"
#include "ratio_reporter.h"
#include "runtime/wheel/time_wheel.h"

namespace {

constexpr int kRecords = 100000;
constexpr utils::Duration kRoll = 100 * utils::Millisecond;

std::vector<utils::Duration> Intervals() {
  std::mt19937 rng(7);
  std::uniform_int_distribution<int> ticks(10, 1000);
  std::vector<utils::Duration> v(kRecords);
  for (auto& d : v) d = kRoll * ticks(rng);
  return v;
}

struct Wheel {
  std::shared_ptr<utils::ManualClock> clock = std::make_shared<utils::ManualClock>();
  utils::TimeWheelRef tw = utils::TimeWheel::NewTW(kRoll);
  std::atomic<int64_t> started{0};
  Wheel() {
    tw->ConfigClock(clock);
    tw->ConfigManualTick(true);
    tw->SetExecTaskCb([this](const utils::TWTaskRecRef& rec) {
      started.fetch_add(1, std::memory_order_relaxed);
      rec->DoTask();  // ends the run, so that the record's next run is not skipped
    });
    (void)tw->StartThread();
    // Waits for the loop to run: adds made before it are kept and filed by the wheel thread when
    // it starts, which is not what is measured here.
    Tick();
  }
  ~Wheel() { tw->Stop(); }
  void AddAll(const std::vector<utils::Duration>& intervals) {
    // An add files its record before it returns: nothing is left to wait for.
    for (int i = 0; i < kRecords; ++i) tw->AddTaskInterval(i, [] { return true; }, intervals[i], utils::Time());
  }
  void Tick() {
    clock->Advance(kRoll);
    tw->Tick();
  }
};

struct Heap {
  struct Entry {
    int64_t due;
    int64_t interval;
    bool operator<(const Entry& o) const { return due > o.due; }
  };
  std::mutex mu;
  std::priority_queue<Entry> q;
  int64_t now = 0;
  int64_t started = 0;
  void AddAll(const std::vector<utils::Duration>& intervals) {
    for (const auto& d : intervals) {
      std::lock_guard lock(mu);
      q.push({now + d.count(), d.count()});
    }
  }
  void Tick() {
    std::lock_guard lock(mu);
    now += kRoll.count();
    while (!q.empty() && q.top().due <= now) {
      Entry e = q.top();
      q.pop();
      ++started;
      q.push({now + e.interval, e.interval});
    }
  }
};

// The heap queue whose entries own a record with the timer's id and callback, as timer queues
// that run callbacks keep them.
struct RecordHeap {
  struct Record {
    utils::Variant id;
    std::function<bool()> cb;
  };
  struct Entry {
    int64_t due;
    int64_t interval;
    std::shared_ptr<Record> rec;
    bool operator<(const Entry& o) const { return due > o.due; }
  };
  std::mutex mu;
  std::priority_queue<Entry> q;
  int64_t now = 0;
  void AddAll(const std::vector<utils::Duration>& intervals) {
    for (int i = 0; i < kRecords; ++i) {
      auto rec = std::make_shared<Record>(Record{utils::Variant(i), [] { return true; }});
      std::lock_guard lock(mu);
      q.push({now + intervals[i].count(), intervals[i].count(), std::move(rec)});
    }
  }
};

template <class T>
void BM_Adds(benchmark::State& state) {
  const auto intervals = Intervals();
  for (auto _ : state) {
    state.PauseTiming();
    auto timers = std::make_unique<T>();
    state.ResumeTiming();
    timers->AddAll(intervals);
    state.PauseTiming();  // the queue's teardown is not part of the adds
    timers.reset();
    state.ResumeTiming();
  }
  state.counters["adds/s"] = benchmark::Counter(static_cast<double>(state.iterations()) * kRecords,
                                                benchmark::Counter::kIsRate);
}

template <class T>
void BM_Tick(benchmark::State& state) {
  const auto intervals = Intervals();
  T timers;
  timers.AddAll(intervals);
  for (auto _ : state) timers.Tick();
  state.counters["ticks/s"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

BENCHMARK(BM_Adds<Wheel>)->Name("Timers/ours/adds")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Adds<Heap>)->Name("Timers/ref/adds")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Adds<Wheel>)->Name("TimersWithRecords/ours/adds")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Adds<RecordHeap>)->Name("TimersWithRecords/ref/adds")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Tick<Wheel>)->Name("Timers/ours/tick")->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_Tick<Heap>)->Name("Timers/ref/tick")->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) { return RunWithRatios(argc, argv); }
