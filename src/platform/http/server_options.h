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
  // kept-alive connection). The shorter of the two applies; zero: no limit.
  std::chrono::milliseconds read_timeout{0};
  std::chrono::milliseconds header_timeout{10'000};
  // A body must keep this rate (bytes per second), averaged over each body_rate_window of time
  // spent waiting for it; a client that trickles slower is cut (the handler's read fails with
  // "i/o timeout"). Time the handler spends between reads does not count. Zero rate: no limit.
  uint64_t min_body_rate = 1024;
  std::chrono::milliseconds body_rate_window{10'000};
  // The time from the end of a request to the end of its reply (handler time included).
  // Zero: no limit.
  std::chrono::milliseconds write_timeout{0};
  // A reply must be taken at this rate (bytes per second; what the client acknowledged),
  // averaged over each reply_rate_window of time spent waiting to write it; a client that reads
  // slower (one that pipelines requests and never reads the replies, say) is cut, its
  // connection reset (the handler's write fails). Time the handler spends between writes does
  // not count. Zero rate: no limit.
  uint64_t min_reply_rate = 1024;
  std::chrono::milliseconds reply_rate_window{10'000};
  // A request whose start line and headers exceed max_header_bytes, or hold more than
  // max_header_fields fields, gets 431 and the connection closes (a chunked body's trailer
  // fields count too; past the cap, the body's read fails).
  size_t max_header_bytes = 64 * 1024;
  size_t max_header_fields = 100;
  // Request bodies are not limited here: each handler reads as much as it holds (request_body.h).
  // Connections served at once (one thread each), each also drawing one descriptor from the
  // process's peer budget (platform/net/connection_budget.h). A connection that a handler took
  // over (a WebSocket) leaves this count and its descriptor; the handler counts both in a
  // budget of its own (the topic server's places).
  size_t max_connections = 256;
  // Connections one peer address may hold at once; 0: an eighth of max_connections, at least 4.
  // A connection over its peer's share is answered 503 and closed.
  size_t max_per_peer = 0;
  // Slots beyond max_connections that only the operator's address (127.0.0.1, ::1;
  // platform/net/peer_addr.h) may take, and only below its share, so that a local operator still
  // reaches the service while other peers, other loopback addresses included, fill it. While max_connections are taken, other
  // peers are answered 503; once the reserve is taken too, new clients wait in the backlog.
  size_t loopback_reserve = 16;
  // Called for every request; when empty, DefaultServeMux() serves.
  Handler handler;
};

}  // namespace platform::http
