// Our JSON dialect reader and writer against RapidJSON's DOM (the reference), on the same bytes
// in the same run: parse (also against RapidJSON's correctly rounding mode, "parse-exact"),
// parse and read every string and key, and write (compact, UTF-8 kept; and with non-ASCII
// escaped), for twitter.json, citm_catalog.json and canada.json. After the
// benchmark table it prints the CPU time per document and the ratio ours / RapidJSON (CPU time:
// each side runs on one thread, and on a shared machine wall time also counts the time that
// other processes hold the core).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "rapidjson/document.h"
#include "rapidjson/stringbuffer.h"
#include "rapidjson/writer.h"
#include "value/json_reader.h"
#include "value/json_writer.h"

namespace {

using namespace qjsvalue;

const char* const kDocuments[] = {"twitter.json", "citm_catalog.json", "canada.json"};

// The documents' folder: $PLGHOST_BENCH_DATA, else the shared folder beside the repository.
std::string DataDir() {
  const char* env = std::getenv("PLGHOST_BENCH_DATA");
  return env && *env ? env : PLGHOST_BENCH_DATA;
}

std::string Load(const std::string& name) {
  std::ifstream in(DataDir() + "/json/" + name, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// Reads every string value and key, as a caller that uses the whole document does (ours
// unescapes as it reads, leaving the tree unchanged; RapidJSON has unescaped while parsing).
size_t ReadStrings(QjValue* n, std::string& scratch) {
  if (n == nullptr) return 0;
  switch (n->Type()) {
    case KindRawString:
    case KindString: return n->PlainText(scratch).size();
    case KindObject: {
      size_t total = 0;
      for (size_t i = 0; i < n->Count(); ++i)
        total += n->fobject().PlainKey(i, scratch).size() + ReadStrings(n->Members()[i].V, scratch);
      return total;
    }
    case KindArray: {
      size_t total = 0;
      for (QjValue* e : n->Elements()) total += ReadStrings(e, scratch);
      return total;
    }
    default: return 0;
  }
}

size_t ReadStrings(const rapidjson::Value& v) {
  if (v.IsString()) return v.GetStringLength();
  size_t total = 0;
  if (v.IsObject()) {
    for (const auto& m : v.GetObject()) total += m.name.GetStringLength() + ReadStrings(m.value);
  } else if (v.IsArray()) {
    for (const auto& e : v.GetArray()) total += ReadStrings(e);
  }
  return total;
}

void OursParse(benchmark::State& state, const std::string* json) {
  for (auto _ : state) {
    JsonResult r = NewValueFromJson(*json, true, true);
    benchmark::DoNotOptimize(r.value.get());
  }
}

template <unsigned kFlags>
void RapidParse(benchmark::State& state, const std::string* json) {
  for (auto _ : state) {
    rapidjson::Document d;
    d.Parse<kFlags>(json->data(), json->size());
    benchmark::DoNotOptimize(d.IsObject());
  }
}

void OursParseRead(benchmark::State& state, const std::string* json) {
  for (auto _ : state) {
    JsonResult r = NewValueFromJson(*json, true, true);
    std::string scratch;
    benchmark::DoNotOptimize(ReadStrings(r.value.get(), scratch));
  }
}

void RapidParseRead(benchmark::State& state, const std::string* json) {
  for (auto _ : state) {
    rapidjson::Document d;
    d.Parse(json->data(), json->size());
    benchmark::DoNotOptimize(ReadStrings(d));
  }
}

template <JsonEscapeStyle kStyle>
void OursWrite(benchmark::State& state, const std::string* json) {
  JsonResult r = NewValueFromJson(*json, true, true);
  for (auto _ : state) {
    std::string out;
    Value2Json(r.value.get(), kStyle, true, out);
    benchmark::DoNotOptimize(out.data());
  }
}

template <class TargetEncoding>
void RapidWrite(benchmark::State& state, const std::string* json) {
  rapidjson::Document d;
  d.Parse(json->data(), json->size());
  for (auto _ : state) {
    rapidjson::StringBuffer buf;
    rapidjson::Writer<rapidjson::StringBuffer, rapidjson::UTF8<>, TargetEncoding> w(buf);
    d.Accept(w);
    benchmark::DoNotOptimize(buf.GetString());
  }
}

// Collects the mean CPU time of every run to print the ratios at the end.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& r : runs)
      if (!r.error_occurred) times_[r.benchmark_name()] = r.GetAdjustedCPUTime();
  }
  void PrintRatios() const {
    static const std::pair<const char*, const char*> ops[] = {
        {"parse", "parse"}, {"parse-exact", "parse-exact"}, {"parse+read", "parse+read"},
        {"write", "write"}, {"write-ascii", "write-ascii"}};
    std::printf("\n%-18s %-12s %12s %12s %8s\n", "document", "operation", "ours (ms)", "rapidjson", "ratio");
    for (const char* doc : kDocuments) {
      for (const auto& [op, _] : ops) {
        const auto ours = times_.find(std::string("ours/") + op + "/" + doc);
        const auto ref = times_.find(std::string("rapidjson/") + op + "/" + doc);
        if (ours == times_.end() || ref == times_.end()) continue;
        std::printf("%-18s %-12s %12.3f %12.3f %8.2f\n", doc, op, ours->second, ref->second,
                    ours->second / ref->second);
      }
    }
  }

 private:
  std::map<std::string, double> times_;
};

}  // namespace

int main(int argc, char** argv) {
  std::map<std::string, std::string> docs;
  for (const char* name : kDocuments) {
    docs[name] = Load(name);
    if (docs[name].empty()) {
      std::fprintf(stderr, "missing %s/json/%s\n", DataDir().c_str(), name);
      return 1;
    }
  }
  for (const char* name : kDocuments) {
    const std::string* json = &docs[name];
    const std::string doc(name);
    benchmark::RegisterBenchmark(("ours/parse/" + doc).c_str(), OursParse, json)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark(("rapidjson/parse/" + doc).c_str(), RapidParse<rapidjson::kParseDefaultFlags>, json)
        ->Unit(benchmark::kMillisecond);
    // Our decimals are correctly rounded; RapidJSON's default is not, its full-precision mode is.
    benchmark::RegisterBenchmark(("ours/parse-exact/" + doc).c_str(), OursParse, json)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark(("rapidjson/parse-exact/" + doc).c_str(),
                                 RapidParse<rapidjson::kParseFullPrecisionFlag>, json)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark(("ours/parse+read/" + doc).c_str(), OursParseRead, json)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark(("rapidjson/parse+read/" + doc).c_str(), RapidParseRead, json)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark(("ours/write/" + doc).c_str(), OursWrite<EscapeUtf8>, json)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark(("rapidjson/write/" + doc).c_str(), RapidWrite<rapidjson::UTF8<>>, json)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark(("ours/write-ascii/" + doc).c_str(), OursWrite<EscapeAscii>, json)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark(("rapidjson/write-ascii/" + doc).c_str(), RapidWrite<rapidjson::ASCII<>>, json)
        ->Unit(benchmark::kMillisecond);
  }
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.PrintRatios();
  benchmark::Shutdown();
  return 0;
}
