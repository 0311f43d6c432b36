// platform::http::ServerOptions: what a Server listens on and the limits it keeps.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/http/handler.h"

namespace platform::http {

struct ServerOptions {
  // "host:port", ":port" (every local address) or "[v6]:port"; port 0 picks a free one.
  std::string addr;
  // The time a client has to send a request's start line and headers, counted from the moment
  // the server is ready for it (so it also bounds the idle wait between requests on a
  // kept-alive connection), and again its body from the end of the headers, extended by one
  // second per kMinBodyRate (1 KiB) of body received (internal/server_body.h). Zero: no limit.
  std::chrono::milliseconds read_timeout{0};
  // The time from the end of a request to the end of its reply (handler time included).
  // Zero: no limit.
  std::chrono::milliseconds write_timeout{0};
  // A request whose start line and headers exceed this gets 431 and the connection closes.
  size_t max_header_bytes = 64 * 1024;
  // Request bodies are not limited here: each handler reads as much as it holds (request_body.h).
  // Connections served at once (one thread each); further clients wait in the listen backlog. A
  // connection that a handler took over (a WebSocket) leaves this count.
  size_t max_connections = 256;
  // Called for every request; when empty, DefaultServeMux() serves.
  Handler handler;
};

}  // namespace platform::http
