// A reader of multipart/form-data request bodies (RFC 7578 over RFC 2046), for uploads, that
// streams: it pulls the body from a BodyReader as the caller reads, so a form of any size is
// read with a bounded window (a few times the header cap) whatever its parts hold.
//
// NextPart moves to the next part (dropping what is left of the current one) and gives its
// header and the names its Content-Disposition carries; ReadContent then gives its content in
// pieces. A part is a file when its Content-Disposition is "form-data" with a non-empty name
// and a non-empty filename parameter, a field when it has the name only; other parts are
// given too and callers skip them. A file's name is the last "/" element of the name the
// client sent (no directory of the client's survives). Line ends are CRLF, or LF throughout
// when the first boundary line ends in a bare LF; text before the first boundary and after the
// closing one is ignored. Content-Transfer-Encoding is not applied.
//
// Bounded for bytes from outside: the number of parts and the size of each part's header block
// have caps (MultipartLimits); over one, reading fails with "multipart: message too large".
// Other failures: "multipart: NextPart: EOF" (no boundary line where one must be), "unexpected
// EOF" (a part without its closing boundary), "malformed MIME header line: <line>", the errors
// of ParseMediaType for a bad Content-Disposition, and those of the body reader. After a
// failure every call fails alike.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/http/headers.h"
#include "platform/http/request.h"

namespace platform::http {

struct MultipartLimits {
  size_t max_parts = 1000;
  size_t max_header_bytes = 16 * 1024;  // one part's header block, its blank line included
};

struct FormPart {
  Headers header;        // the part's own header fields
  std::string name;      // the form-data name; empty for a part that is no form-data
  std::string filename;  // for a file: the last "/" element of the client's name; else empty
  bool IsFile() const { return !name.empty() && !filename.empty(); }
  bool IsField() const { return !name.empty() && filename.empty(); }
};

class MultipartReader {
 public:
  MultipartReader(BodyReader& body, std::string_view boundary, MultipartLimits limits = {});

  // No error with have set and the next part in part; no error with have false after the
  // closing boundary; else the error: a form cut short of kind kEndOfStream, one over its
  // limits kOutOfRange, a malformed part kInvalidInput, or the body's read error.
  os::Error NextPart(FormPart& part, bool& have);
  // Up to n bytes of the current part's content: the count, 0 at its end (or with err set).
  size_t ReadContent(char* buf, size_t n, os::Error& err);

 private:
  enum class State { kStart, kHeaders, kContent, kPartEnd, kDone, kFailed };

  os::Error Fail(os::Error err);
  os::Error Fail(os::ErrorKind kind, std::string text);
  // Until at least n unread bytes are buffered; false at the end of the body (or on a read
  // error, which is then recorded).
  bool Fill(size_t n);
  os::Error FirstBoundary();
  os::Error ReadHeaders(FormPart& part);
  // How many buffered bytes from the read position are surely content (0: none yet), and
  // whether a delimiter begins right after them; final is set when it closes the form.
  os::Error ScanContent(size_t& content, bool& at_delimiter, bool& final);

  BodyReader& body_;
  const std::string dash_boundary_;
  const MultipartLimits limits_;
  std::string nl_ = "\r\n";
  std::string delimiter_;  // nl_ + dash_boundary_
  std::string buf_;
  size_t pos_ = 0;
  bool body_ended_ = false;
  size_t parts_ = 0;
  State state_ = State::kStart;
  os::Error err_;
};

// The boundary of a request's multipart form: its Content-Type must be multipart/form-data
// ("request Content-Type isn't multipart/form-data") with a boundary ("no multipart boundary
// param in Content-Type"), both of kind kInvalidInput.
os::Error MultipartBoundary(const Request& r, std::string& boundary);

}  // namespace platform::http
