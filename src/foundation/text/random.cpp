#include "foundation/text/random.h"

#include <mutex>
#include <random>
#include <string_view>

#include "foundation/variant/date_time.h"

namespace utils {
namespace {

struct Generator {
  std::mutex mu;
  std::mt19937_64 engine;

  Generator() {
    const Time now = Time::Now();
    engine.seed(static_cast<uint64_t>(now.Unix()) * 1000000000u + static_cast<uint64_t>(now.Nanosecond()));
  }
};

Generator& Shared() {
  static Generator* g = new Generator();  // never destroyed: threads may draw during exit
  return *g;
}

std::string Draw(int n, std::string_view alphabet) {
  if (n <= 0) return {};
  std::string out(static_cast<size_t>(n), '\0');
  Generator& g = Shared();
  std::uniform_int_distribution<size_t> pick(0, alphabet.size() - 1);
  std::lock_guard<std::mutex> lock(g.mu);
  for (char& c : out) c = alphabet[pick(g.engine)];
  return out;
}

}  // namespace

int64_t RandInt63n(int64_t n) {
  if (n <= 0) return 0;
  Generator& g = Shared();
  std::uniform_int_distribution<int64_t> pick(0, n - 1);
  std::lock_guard<std::mutex> lock(g.mu);
  return pick(g.engine);
}

std::string RandHexString(int n) { return Draw(n, "0123456789ABCDEF"); }
std::string RandNumStringWithout4(int n) { return Draw(n, "012356789"); }
std::string RandKeyString(int n) { return Draw(n, "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ"); }

}  // namespace utils
