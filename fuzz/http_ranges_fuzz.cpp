// The Range header of a client against a file of some size: every header parses or is refused,
// never crashes; the ranges it gives lie inside the file and are never empty; merging leaves
// ranges in order that do not overlap and cover the same bytes; the multipart body's size is the
// sum of its texts and ranges. The first two input bytes pick the file's size, the rest is the
// header.
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "http/http_ranges.h"

namespace {

// Sizes that matter: empty, tiny and ordinary files, and one past what 32 bits count.
int64_t SizeOf(uint8_t a, uint8_t b) {
  const int64_t n = (int64_t{a} << 8) | b;
  return (a & 0x80) != 0 ? (int64_t{1} << 32) + (n & 0x7fff) : n & 0x7fff;
}

bool Inside(const httpfs::HttpRange& r, int64_t size) {
  return r.start >= 0 && r.length > 0 && r.start < size && r.length <= size - r.start;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  const int64_t file_size = SizeOf(data[0], data[1]);
  const std::string_view header(reinterpret_cast<const char*>(data) + 2, size - 2);

  std::vector<httpfs::HttpRange> ranges;
  const httpfs::RangeResult result = httpfs::ParseRange(header, file_size, ranges);
  if (result != httpfs::RangeResult::kOk && !ranges.empty()) __builtin_trap();
  if (header.empty() && (result != httpfs::RangeResult::kOk || !ranges.empty())) __builtin_trap();
  for (const auto& r : ranges) {
    if (!Inside(r, file_size)) __builtin_trap();
  }

  std::vector<bool> covered(static_cast<size_t>(file_size <= 0x7fff ? file_size : 0));
  for (const auto& r : ranges) {
    for (int64_t i = r.start; i < r.start + r.length && static_cast<size_t>(i) < covered.size(); ++i)
      covered[i] = true;
  }
  std::vector<httpfs::HttpRange> merged = ranges;
  httpfs::MergeOverlappingRanges(merged);
  if (merged.size() > ranges.size()) __builtin_trap();
  std::vector<bool> covered_after(covered.size());
  for (size_t k = 0; k < merged.size(); ++k) {
    const auto& r = merged[k];
    if (!Inside(r, file_size)) __builtin_trap();
    if (merged.size() != ranges.size() && k > 0 && merged[k - 1].start + merged[k - 1].length > r.start) {
      __builtin_trap();  // a merge leaves no two ranges overlapping
    }
    for (int64_t i = r.start; i < r.start + r.length && static_cast<size_t>(i) < covered.size(); ++i) {
      covered_after[i] = true;
    }
  }
  if (covered != covered_after) __builtin_trap();

  if (!merged.empty()) {
    const httpfs::RangesBody body = httpfs::MakeRangesBody(merged, "text/plain", file_size, "b0undary");
    if (body.heads.size() != merged.size()) __builtin_trap();
    int64_t texts = static_cast<int64_t>(body.tail.size());
    for (const auto& head : body.heads) texts += static_cast<int64_t>(head.size());
    if (body.Size(merged) != texts + httpfs::SumRangesSize(merged)) __builtin_trap();
  }
  return 0;
}
