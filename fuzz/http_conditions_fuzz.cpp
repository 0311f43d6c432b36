// The conditional header fields of a client (If-Match, If-None-Match, If-Modified-Since,
// If-Unmodified-Since, If-Range) against a file: every request is decided, never crashes; a
// decided request is answered 304 (GET and HEAD only, without Content-Type or Content-Length)
// or 412, and one that goes on keeps either the Range it asked for or none.
// Input: the first line is the method, the second the file's entity tag ("" for none), the
// third its modification time in Unix seconds; every further line is "Name: value".
#include <charconv>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "foundation/variant/date_time.h"
#include "http/http_conditions.h"
#include "platform/http/response_recorder.h"

namespace {

std::string_view NextLine(std::string_view& rest) {
  const size_t nl = rest.find('\n');
  const std::string_view line = rest.substr(0, nl);
  rest = nl == std::string_view::npos ? std::string_view() : rest.substr(nl + 1);
  return line;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view rest(reinterpret_cast<const char*>(data), size);
  platform::http::Request req;
  req.method.assign(NextLine(rest));
  const std::string_view etag = NextLine(rest);
  const std::string_view mtime = NextLine(rest);
  int64_t seconds = 0;
  std::from_chars(mtime.data(), mtime.data() + mtime.size(), seconds);
  // Inside what a file system reports, so that the time converts.
  if (seconds < -(int64_t{1} << 40) || seconds > (int64_t{1} << 40)) return 0;
  while (!rest.empty()) {
    const std::string_view line = NextLine(rest);
    const size_t colon = line.find(':');
    if (colon == std::string_view::npos) continue;
    std::string_view value = line.substr(colon + 1);
    if (!value.empty() && value.front() == ' ') value.remove_prefix(1);
    req.headers.Add(line.substr(0, colon), value);
  }

  platform::http::ResponseRecorder w;
  if (!etag.empty()) w.Header().Set("Etag", etag);
  w.Header().Set("Content-Type", "text/plain");
  w.Header().Set("Content-Length", "10");
  const utils::Time modtime = utils::Time::FromUnix(seconds, 0, utils::Zone::UTC());
  const httpfs::Preconditions pre = httpfs::CheckPreconditions(w, req, modtime);
  if (pre.done) {
    if (!w.Committed()) __builtin_trap();
    if (w.status() == 304) {
      if (req.method != "GET" && req.method != "HEAD") __builtin_trap();
      if (w.headers().Has("Content-Type") || w.headers().Has("Content-Length")) __builtin_trap();
    } else if (w.status() != 412) {
      __builtin_trap();
    }
    if (!pre.range.empty()) __builtin_trap();
  } else {
    if (w.Committed()) __builtin_trap();
    if (!pre.range.empty() && pre.range != req.headers.Get("Range")) __builtin_trap();
  }
  (void)httpfs::CheckIfModifiedSince(req, modtime);
  return 0;
}
