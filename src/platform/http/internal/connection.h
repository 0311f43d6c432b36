// ServeConnection: the request loop of one accepted connection. Reads a request (with the
// header and body limits and the read deadline), calls the handler through CallHandler,
// completes the reply, and goes on while the connection is kept alive. It answers by itself
// 400 for a malformed request, 413 and 431 for the limits (then closes), and 500 when the
// handler throws before anything was sent (after that, the connection is closed). Returns when
// the peer closes, a deadline passes, the socket is shut down or the reply ends the connection;
// the caller closes the socket.
#pragma once

#include <string>

#include "platform/http/server_options.h"

namespace platform::http::internal {

void ServeConnection(int fd, const std::string& remote, const ServerOptions& options, const Handler& handler);

}  // namespace platform::http::internal
