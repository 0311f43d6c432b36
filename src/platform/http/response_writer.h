// platform::http::ResponseWriter: how a handler answers a request.
//
// Set headers with Header(), then optionally WriteHeader(status) (the first call wins; 200 when
// never called; a status outside 200..999 counts as 500), then Write the body in any number of
// pieces. Headers can change until the reply is committed, that is, until its header has gone
// out on the connection: at the first Flush, once the body outgrows the writer's buffer, or
// when the handler returns. A reply that ends while still buffered is sent with its exact
// Content-Length; a larger one is streamed (chunked, or with the Content-Length the handler
// set, in which case writing more than that fails and writing less closes the connection).
// Write returns false once the connection has failed; later writes do nothing. Header names
// that are not tokens are left out and line breaks in values become spaces.
// A writer serves one thread at a time and only during the handler call it was given to.
//
// Hijack hands the connection itself to the handler, for a protocol of its own such as a
// WebSocket upgrade: from then on the server writes nothing on it and closes it once the handler
// returns. The descriptor stays the server's: the handler uses it only during its call, and a
// server that stops shuts it down, which ends the handler's waits on it.
#pragma once

#include <string>
#include <string_view>

#include "platform/http/headers.h"

namespace platform::http {

// A connection taken over by a handler: its descriptor and the bytes the server had already
// read beyond the request (the first bytes of the handler's protocol).
struct HijackedConn {
  int fd = -1;
  std::string pending;
};

class ResponseWriter {
 public:
  virtual ~ResponseWriter() = default;

  virtual Headers& Header() = 0;
  virtual void WriteHeader(int status) = 0;
  virtual bool Write(std::string_view bytes) = 0;
  // Commits the reply and sends what is buffered; false once the connection has failed.
  virtual bool Flush() = 0;
  // True once the reply's header has gone out; it can no longer be replaced.
  virtual bool Committed() const = 0;
  // Takes the connection over (see above). False, taking nothing, once the reply is committed
  // or when the writer has no connection of its own (a recorder, say).
  virtual bool Hijack(HijackedConn& out) {
    (void)out;
    return false;
  }
};

}  // namespace platform::http
