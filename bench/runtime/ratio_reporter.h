// A console reporter that keeps every rate counter (names ending in "/s") of each run and, at
// the end, prints ours / reference for every pair of runs named ".../ours/..." and
// ".../ref/..." alike.
#pragma once

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>
#include <utility>
#include <vector>

class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& r : runs) {
      for (const auto& [name, counter] : r.counters) {
        if (name.size() > 2 && name.compare(name.size() - 2, 2, "/s") == 0) {
          rates_[{r.benchmark_name(), name}] = counter.value;
        }
      }
    }
  }

  void PrintRatios() const {
    std::printf("\nratio ours/reference:\n");
    for (const auto& [key, ours] : rates_) {
      const auto& [bench, counter] = key;
      const size_t at = bench.find("/ours/");
      if (at == std::string::npos) continue;
      std::string ref = bench;
      ref.replace(at, 6, "/ref/");
      auto it = rates_.find({ref, counter});
      if (it == rates_.end() || it->second == 0) continue;
      std::printf("  %-44s %-8s %6.2f\n", bench.c_str(), counter.c_str(), ours / it->second);
    }
  }

 private:
  std::map<std::pair<std::string, std::string>, double> rates_;
};

inline int RunWithRatios(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.PrintRatios();
  benchmark::Shutdown();
  return 0;
}
