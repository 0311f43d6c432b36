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
  // The time a client has to send one whole request, counted from the moment the server is
  // ready for it (so it also bounds the idle wait between requests on a kept-alive
  // connection). Zero: no limit.
  std::chrono::milliseconds read_timeout{0};
  // The time from the end of a request to the end of its reply (handler time included).
  // Zero: no limit.
  std::chrono::milliseconds write_timeout{0};
  // A request whose start line and headers exceed this gets 431 and the connection closes.
  size_t max_header_bytes = 64 * 1024;
  // A request whose body exceeds this gets 413 and the connection closes.
  uint64_t max_body_bytes = 8 * 1024 * 1024;
  // Connections served at once (one thread each); further clients wait in the listen backlog.
  size_t max_connections = 256;
  // Called for every request; when empty, DefaultServeMux() serves.
  Handler handler;
};

}  // namespace platform::http
