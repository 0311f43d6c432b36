// A reader of multipart/form-data request bodies (RFC 7578 over RFC 2046), for uploads.
//
// The server has read the body whole (within its own body limit), so the form refers to it:
// file contents are views into the body text given, which must outlive the form; field values
// are copies. A part counts when its Content-Disposition is "form-data" with a non-empty name;
// it is a file when it also carries a non-empty filename parameter, else a field. A file's name
// is the last "/" element of the name the client sent (no directory of the client's survives).
// Line ends are CRLF, or LF throughout when the first boundary line ends in a bare LF; text
// before the first boundary and after the closing one is ignored. Content-Transfer-Encoding is
// not applied: the bytes are taken as they came.
//
// Bounded for bytes from outside: the number of parts, the size of each part's header block,
// of each part's content and of all contents together have caps (MultipartLimits); a form that
// exceeds one fails with "multipart: message too large" and yields nothing. Other failures:
// "multipart: NextPart: EOF" (no boundary line where one must be), "unexpected EOF" (a part
// without its closing boundary), "malformed MIME header line: <line>", and the errors of
// ParseMediaType for a bad Content-Disposition.
#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/http/headers.h"
#include "platform/http/request.h"

namespace platform::http {

struct MultipartLimits {
  size_t max_parts = 1000;
  size_t max_header_bytes = 16 * 1024;  // one part's header block, its blank line included
  uint64_t max_part_bytes = std::numeric_limits<uint64_t>::max();
  uint64_t max_total_bytes = std::numeric_limits<uint64_t>::max();
};

struct FormFile {
  std::string filename;
  Headers header;            // the part's own header fields
  std::string_view content;  // into the body the form was read from
};

class MultipartForm {
 public:
  using Value = std::pair<std::string, std::string>;
  using File = std::pair<std::string, FormFile>;

  // In the order of the body.
  const std::vector<Value>& Values() const { return values_; }
  const std::vector<File>& Files() const { return files_; }

  // The first value of a field, or null when the form has no such field.
  const std::string* FirstValue(std::string_view name) const;
  // The first file of a part name, or null.
  const FormFile* FirstFile(std::string_view name) const;

  void AddValue(std::string name, std::string value) { values_.emplace_back(std::move(name), std::move(value)); }
  void AddFile(std::string name, FormFile file) { files_.emplace_back(std::move(name), std::move(file)); }
  void Clear() {
    values_.clear();
    files_.clear();
  }

 private:
  std::vector<Value> values_;
  std::vector<File> files_;
};

// Reads body as parts separated by boundary into out; "" on success, else the error (out is
// then empty).
std::string ReadMultipartForm(std::string_view body, std::string_view boundary, const MultipartLimits& limits,
                              MultipartForm& out);

// The form of a request: its Content-Type must be multipart/form-data ("request Content-Type
// isn't multipart/form-data") with a boundary ("no multipart boundary param in Content-Type").
// The form refers to r.body.
std::string ParseMultipartForm(const Request& r, const MultipartLimits& limits, MultipartForm& out);

}  // namespace platform::http
