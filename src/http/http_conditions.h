// httpfs: the conditional requests of RFC 7232 for a file served by its modification time.
//
// CheckPreconditions follows RFC 7232 section 6: If-Match decides, else If-Unmodified-Since; a
// failure answers 412 with no body. Then If-None-Match decides, else If-Modified-Since (GET and
// HEAD only); a failed If-None-Match answers 304 for GET and HEAD and 412 otherwise, a failed
// If-Modified-Since 304. Entity tags are compared with the reply's "Etag" header (strongly for
// If-Match and If-Range, weakly for If-None-Match), so without one only "*" matches. Times
// compare in whole seconds, as Last-Modified carries them; a date that does not parse, or a
// modification time that is zero or the Unix epoch, makes its condition absent. The "Range"
// header counts only while If-Range, when present, still matches (a tag, or a date equal to
// the modification time).
#pragma once

#include <string>

#include "foundation/variant/date_time.h"
#include "platform/http/request.h"
#include "platform/http/response_writer.h"

namespace httpfs {

enum class Cond { kNone, kTrue, kFalse };

struct Preconditions {
  bool done = false;  // a reply has been written
  std::string range;  // the Range header to honour ("" for none)
};

Preconditions CheckPreconditions(platform::http::ResponseWriter& w, const platform::http::Request& r,
                                 utils::Time modtime);

// kFalse when the request asks for GET or HEAD only if modified after a time not before modtime.
Cond CheckIfModifiedSince(const platform::http::Request& r, utils::Time modtime);

// 304 without Content-Type and Content-Length (and without Last-Modified when an Etag is set).
void WriteNotModified(platform::http::ResponseWriter& w);

// "Last-Modified" in the HTTP date form, unless modtime is zero or the Unix epoch.
void SetLastModified(platform::http::ResponseWriter& w, utils::Time modtime);

}  // namespace httpfs
