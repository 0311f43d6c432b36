// platform::http::BodyReader: the body of a request, read as it arrives.
//
// The server hands the handler the body unread, so a handler decides how much of it it holds:
// a JSON route reads it whole within a small cap (ReadBody), an upload streams it to a file. A
// server reader reads from the connection within the server's read deadline; a body made in
// the process (SetBody, for tests and in-process requests) is read from memory. One thread
// reads at a time, during the handler call.
#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>
#include <string>

#include "platform/os/error.h"

namespace platform::http {

struct Request;

// How much a reader of a body asks for at a time.
inline constexpr size_t kBodyReadChunk = 16 * 1024;

class BodyReader {
 public:
  virtual ~BodyReader() = default;
  // Up to n bytes into buf: the count, 0 at the end of the body. A failure (the read time-out,
  // of kind kTimeout; a body cut short, "unexpected EOF" of kind kEndOfStream; a malformed
  // chunk) sets err and returns 0; later reads fail alike.
  virtual size_t Read(char* buf, size_t n, os::Error& err) = 0;
};

// The error of ReadBody for a body over its cap.
inline constexpr char kBodyTooLarge[] = "http: request body too large";

// r's body, or a reader of an empty body when it has none.
BodyReader& BodyOf(Request& r);

// A body held in memory, handed out at most max_read bytes per read (tests use small reads to
// show that readers do not depend on how the bytes are cut).
std::shared_ptr<BodyReader> NewMemoryBody(std::string bytes, size_t max_read = std::numeric_limits<size_t>::max());

// Gives r a body held in memory.
void SetBody(Request& r, std::string bytes);

// Reads the rest of r's body into out, at most max bytes. No error on success (an absent body
// reads as empty); kBodyTooLarge, of kind kOutOfRange, when the body holds more, which also
// marks r (the server then answers 413 and closes the connection, whatever the handler
// wrote); else the read error.
os::Error ReadBody(Request& r, uint64_t max, std::string& out);

}  // namespace platform::http
