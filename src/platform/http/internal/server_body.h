// ServerBody: the BodyReader of one request on a server connection (contract in
// request_body.h). It pulls the body through the connection's parser as the handler reads, so
// no more than the handler's own buffer is held, whatever the body's size; a request that
// asked for "100-continue" gets it at the first read.
//
// Slow senders are cut: in every body_rate_window of time spent waiting for the body, at least
// min_body_rate bytes per second of that window must arrive, so a large upload on a working
// link goes on for as long as it takes while a client trickling bytes to hold the connection
// is dropped after one window. Time the handler spends between reads is not counted. After the handler the connection loop calls Finish, which reads and
// drops what the handler left unread (within bounds), and from then on every read fails.
#pragma once

#include <boost/beast/core/flat_buffer.hpp>
#include <cstdint>
#include <string>

#include "platform/http/internal/request_parser.h"
#include "platform/http/internal/server_stream.h"
#include "platform/http/request_body.h"
#include "platform/http/server_options.h"

namespace platform::http::internal {

class ServerBody final : public BodyReader {
 public:
  ServerBody(ServerStream& stream, boost::beast::flat_buffer& buffer, RequestParser& parser,
             const ServerOptions& options, bool expects_continue);

  size_t Read(char* buf, size_t n, os::Error& err) override;

  // Drops up to max unread body bytes; true when the body then ended cleanly, so that the
  // connection can carry another request. Later reads fail.
  bool Finish(uint64_t max);

 private:
  bool RateLimited() const;
  // Counts time waited and bytes received into the current window; false when a window ended
  // short of its bytes (the body is cut).
  bool KeepsRate(net::Clock::duration waited, size_t got);

  ServerStream& stream_;
  boost::beast::flat_buffer& buffer_;
  RequestParser& parser_;
  const ServerOptions& options_;
  bool expects_continue_;
  net::Clock::duration window_waited_{};
  uint64_t window_bytes_ = 0;
  os::Error err_;  // the first failure; every later read repeats it
};

}  // namespace platform::http::internal
