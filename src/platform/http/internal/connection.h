// ServeConnection: the request loop of one accepted connection. Reads a request's header (with
// the header limits and the header deadline), calls the handler through CallHandler with the
// body unread (ServerBody), completes the reply, and goes on while the connection is kept alive
// and the body was read to its end. It answers by itself 400 for a malformed request (also one
// whose Transfer-Encoding does not end in a single "chunked"; 501 for codings before it), 431
// for a header over its size or its number of fields and 413 for a body that a handler found
// over its cap (then closes), and 500 when the handler throws before anything was sent (after
// that, the connection is closed). A handler that takes the connection over (Hijack) ends the
// loop; on_hijack is called then. Returns when the peer closes, a deadline passes, the client
// does not take its reply at the minimum rate (server_stream.h), the socket is shut down or the
// reply ends the connection; the caller closes the socket.
#pragma once

#include <functional>
#include <string>

#include "platform/http/server_options.h"

namespace platform::http::internal {

void ServeConnection(int fd, const std::string& remote, const ServerOptions& options, const Handler& handler,
                     const std::function<void()>& on_hijack);

}  // namespace platform::http::internal
