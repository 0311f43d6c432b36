// httpfs: the reply with one file's content, for a file of known size and modification time:
// Last-Modified, the conditional request headers (http_conditions.h), the content type, byte
// ranges (http_ranges.h) and the body.
//
// The content type, unless the reply already has one, is the one registered for the name's
// extension, else the one sniffed from the first 512 bytes (the file is then positioned at its
// start again; when that fails: 500 "seeker can't seek"). A malformed Range answers 416
// "invalid range"; ranges that overlap nothing 416 "invalid range: failed to overlap" with
// "Content-Range: bytes */<size>"; ranges longer together than the file are ignored. One range
// answers 206 with its Content-Range; several 206 with a multipart/byteranges body under a
// random boundary. "Accept-Ranges: bytes" and, unless the reply has a Content-Encoding, the
// exact Content-Length go with every 200 and 206; HEAD gets no body. A failure while the body
// is copied just ends the reply (the connection closes, as its length is not met).
#pragma once

#include <string_view>

#include "platform/http/request.h"
#include "platform/http/response_writer.h"
#include "http/http_file_system.h"

namespace httpfs {

void ServeContent(platform::http::ResponseWriter& w, const platform::http::Request& r, std::string_view name,
                  const FileInfo& info, File& content);

}  // namespace httpfs
