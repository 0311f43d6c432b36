#include "http/http_ranges.h"

#include <algorithm>
#include <charconv>

#include "foundation/variant/sprintf.h"
#include "platform/text/trim.h"

namespace httpfs {
namespace {

using platform::text::kHeaderBlanks;
using platform::text::Trim;

// A non-negative decimal number of digits only.
bool ParseCount(std::string_view s, int64_t& out) {
  if (s.empty()) return false;
  const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), out);
  return ec == std::errc() && end == s.data() + s.size() && out >= 0 && s.front() != '-';
}

// One range; false when malformed; overlaps is false for a valid range past the end.
bool ParseOne(std::string_view one, int64_t size, HttpRange& r, bool& overlaps) {
  const size_t dash = one.find('-');
  if (dash == std::string_view::npos) return false;
  const std::string_view first = Trim(one.substr(0, dash), kHeaderBlanks);
  const std::string_view last = Trim(one.substr(dash + 1), kHeaderBlanks);
  overlaps = true;
  if (first.empty()) {
    int64_t count = 0;
    if (!ParseCount(last, count)) return false;
    if (count > size) count = size;
    // A suffix of zero bytes, or any suffix of an empty file, selects nothing (RFC 7233
    // section 2.1): there is no last byte to name in a Content-Range.
    if (count == 0) {
      overlaps = false;
      return true;
    }
    r.start = size - count;
    r.length = count;
    return true;
  }
  if (!ParseCount(first, r.start)) return false;
  if (r.start >= size) {
    overlaps = false;
    return true;
  }
  if (last.empty()) {
    r.length = size - r.start;
    return true;
  }
  int64_t end = 0;
  if (!ParseCount(last, end) || r.start > end) return false;
  if (end >= size) end = size - 1;
  r.length = end - r.start + 1;
  return true;
}

}  // namespace

std::string HttpRange::ContentRange(int64_t size) const {
  return utils::Sprintf("bytes %d-%d/%d", start, start + length - 1, size);
}

RangeResult ParseRange(std::string_view header, int64_t size, std::vector<HttpRange>& out) {
  out.clear();
  if (header.empty()) return RangeResult::kOk;
  constexpr std::string_view kBytes = "bytes=";
  if (header.substr(0, kBytes.size()) != kBytes) return RangeResult::kInvalid;
  bool no_overlap = false;
  std::string_view rest = header.substr(kBytes.size());
  for (;;) {
    const size_t comma = rest.find(',');
    const std::string_view one = Trim(rest.substr(0, comma), kHeaderBlanks);
    if (!one.empty()) {
      HttpRange r;
      bool overlaps = true;
      if (!ParseOne(one, size, r, overlaps)) {
        out.clear();
        return RangeResult::kInvalid;
      }
      if (overlaps) {
        out.push_back(r);
      } else {
        no_overlap = true;
      }
    }
    if (comma == std::string_view::npos) break;
    rest.remove_prefix(comma + 1);
  }
  return no_overlap && out.empty() ? RangeResult::kNoOverlap : RangeResult::kOk;
}

void MergeOverlappingRanges(std::vector<HttpRange>& ranges) {
  std::vector<HttpRange> sorted = ranges;
  std::sort(sorted.begin(), sorted.end(), [](const HttpRange& a, const HttpRange& b) { return a.start < b.start; });
  std::vector<HttpRange> merged;
  bool overlapped = false;
  for (const HttpRange& r : sorted) {
    if (!merged.empty() && r.start < merged.back().start + merged.back().length) {
      HttpRange& last = merged.back();
      last.length = std::max(last.start + last.length, r.start + r.length) - last.start;
      overlapped = true;
    } else {
      merged.push_back(r);
    }
  }
  if (overlapped) ranges = std::move(merged);
}

int64_t SumRangesSize(const std::vector<HttpRange>& ranges) {
  int64_t sum = 0;
  for (const HttpRange& r : ranges) sum += r.length;
  return sum;
}

int64_t RangesBody::Size(const std::vector<HttpRange>& ranges) const {
  int64_t n = SumRangesSize(ranges) + static_cast<int64_t>(tail.size());
  for (const std::string& head : heads) n += static_cast<int64_t>(head.size());
  return n;
}

RangesBody MakeRangesBody(const std::vector<HttpRange>& ranges, std::string_view content_type, int64_t size,
                          std::string_view boundary) {
  RangesBody body;
  const std::string b(boundary);
  for (const HttpRange& r : ranges) {
    std::string head = body.heads.empty() ? "--" + b + "\r\n" : "\r\n--" + b + "\r\n";
    head += "Content-Range: " + r.ContentRange(size) + "\r\n";
    head += "Content-Type: " + std::string(content_type) + "\r\n\r\n";
    body.heads.push_back(std::move(head));
  }
  body.tail = "\r\n--" + b + "--\r\n";
  return body;
}

}  // namespace httpfs
