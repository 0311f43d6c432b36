// httpfs: byte ranges of RFC 7233 for one representation of known size.
//
// ParseRange reads a "Range" header: it must begin with "bytes="; ranges are separated by ","
// (empty ones skipped) and are first-last, first- (to the end) or -count (the last count bytes,
// at most the whole). A last position past the end is cut to the end. A range that starts at
// or after the end, a suffix of zero bytes and any range of an empty file overlap nothing; a
// header whose ranges all overlap nothing is kNoOverlap, any malformed range makes the whole
// header kInvalid.
//
// A reply of several ranges is a multipart/byteranges body: each part opens with the boundary
// line and its own "Content-Range" and "Content-Type" header fields; RangesBody gives the text
// around each part's bytes, so the exact body size is known before anything is sent.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace httpfs {

struct HttpRange {
  int64_t start = 0;
  int64_t length = 0;
  // "bytes %d-%d/%d": first, last, size.
  std::string ContentRange(int64_t size) const;
};

enum class RangeResult { kOk, kInvalid, kNoOverlap };

inline constexpr char kInvalidRange[] = "invalid range";
inline constexpr char kNoOverlapRange[] = "invalid range: failed to overlap";

// An empty header gives kOk and no range.
RangeResult ParseRange(std::string_view header, int64_t size, std::vector<HttpRange>& out);

int64_t SumRangesSize(const std::vector<HttpRange>& ranges);

// The most ranges one reply serves; a request for more is served the whole representation, so
// that a short header cannot make a reply of thousands of parts.
inline constexpr size_t kMaxRanges = 200;

// When some of the ranges overlap, they become the ranges they cover together, in the order of
// their starts; ranges that do not overlap are left as they were asked for.
void MergeOverlappingRanges(std::vector<HttpRange>& ranges);

// The text of a multipart/byteranges body without the bytes of the ranges: heads[i] goes
// before the bytes of range i, tail after the last.
struct RangesBody {
  std::vector<std::string> heads;
  std::string tail;
  int64_t Size(const std::vector<HttpRange>& ranges) const;
};
RangesBody MakeRangesBody(const std::vector<HttpRange>& ranges, std::string_view content_type, int64_t size,
                          std::string_view boundary);

}  // namespace httpfs
