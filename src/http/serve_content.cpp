#include "http/serve_content.h"

#include <algorithm>
#include <array>
#include <string>
#include <vector>

#include "foundation/text/random.h"
#include "http/http_conditions.h"
#include "http/http_ranges.h"
#include "platform/http/error_reply.h"
#include "platform/http/mime_sniff.h"
#include "platform/http/mime_types.h"

namespace httpfs {
namespace {

using platform::http::Request;
using platform::http::ResponseWriter;

constexpr size_t kCopyChunk = 32 * 1024;
constexpr int kBoundaryLen = 60;

// Copies n bytes of the file from where it stands; false when the file or the reply fails.
bool CopyN(ResponseWriter& w, File& f, int64_t n) {
  std::array<char, kCopyChunk> buf;
  while (n > 0) {
    const size_t want = static_cast<size_t>(std::min<int64_t>(n, static_cast<int64_t>(buf.size())));
    size_t got = 0;
    if (f.Read(std::span(buf.data(), want), got) || got == 0) return false;
    if (!w.Write(std::string_view(buf.data(), got))) return false;
    n -= static_cast<int64_t>(got);
  }
  return true;
}

// The first bytes of the file, for sniffing.
std::string ReadHead(File& f) {
  std::string head(platform::http::kSniffLen, '\0');
  size_t have = 0;
  while (have < head.size()) {
    size_t got = 0;
    if (f.Read(std::span(head.data() + have, head.size() - have), got) || got == 0) break;
    have += got;
  }
  head.resize(have);
  return head;
}

// The content type set on the reply; false when a failure has been answered.
bool SetContentType(ResponseWriter& w, std::string_view name, File& content, std::string& ctype) {
  if (w.Header().Has("Content-Type")) {
    ctype = w.Header().Get("Content-Type");
    return true;
  }
  ctype = platform::http::TypeByExtension(platform::http::FileExtension(name));
  if (ctype.empty()) {
    ctype = platform::http::DetectContentType(ReadHead(content));
    if (content.Seek(0)) {
      platform::http::Error(w, "seeker can't seek", 500);
      return false;
    }
  }
  w.Header().Set("Content-Type", ctype);
  return true;
}

}  // namespace

void ServeContent(ResponseWriter& w, const Request& r, std::string_view name, const FileInfo& info, File& content) {
  SetLastModified(w, info.mod_time);
  const Preconditions pre = CheckPreconditions(w, r, info.mod_time);
  if (pre.done) return;

  std::string ctype;
  if (!SetContentType(w, name, content, ctype)) return;
  const int64_t size = info.size;
  std::vector<HttpRange> ranges;
  switch (ParseRange(pre.range, size, ranges)) {
    case RangeResult::kOk:
      break;
    case RangeResult::kNoOverlap:
      w.Header().Set("Content-Range", "bytes */" + std::to_string(size));
      platform::http::Error(w, kNoOverlapRange, 416);
      return;
    case RangeResult::kInvalid:
      platform::http::Error(w, kInvalidRange, 416);
      return;
  }
  // Ranges longer together than the file, or too many of them: a broken or hostile client; the
  // whole file is sent.
  if (SumRangesSize(ranges) > size) ranges.clear();
  MergeOverlappingRanges(ranges);
  if (ranges.size() > kMaxRanges) ranges.clear();

  int status = 200;
  int64_t send_size = size;
  RangesBody multi;
  if (ranges.size() == 1) {
    if (FsError err = content.Seek(ranges[0].start)) {
      platform::http::Error(w, err.text, 416);
      return;
    }
    send_size = ranges[0].length;
    status = 206;
    w.Header().Set("Content-Range", ranges[0].ContentRange(size));
  } else if (ranges.size() > 1) {
    const std::string boundary = utils::RandHexString(kBoundaryLen);
    multi = MakeRangesBody(ranges, ctype, size, boundary);
    send_size = multi.Size(ranges);
    status = 206;
    w.Header().Set("Content-Type", "multipart/byteranges; boundary=" + boundary);
  }
  w.Header().Set("Accept-Ranges", "bytes");
  if (w.Header().Get("Content-Encoding").empty()) w.Header().Set("Content-Length", std::to_string(send_size));
  w.WriteHeader(status);
  if (r.method == "HEAD") return;

  if (ranges.size() <= 1) {
    CopyN(w, content, send_size);
    return;
  }
  for (size_t i = 0; i < ranges.size(); ++i) {
    if (!w.Write(multi.heads[i]) || content.Seek(ranges[i].start) || !CopyN(w, content, ranges[i].length)) return;
  }
  w.Write(multi.tail);
}

}  // namespace httpfs
