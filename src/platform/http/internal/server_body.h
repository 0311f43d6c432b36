// ServerBody: the BodyReader of one request on a server connection (contract in
// request_body.h). It pulls the body through the connection's parser as the handler reads, so
// no more than the handler's own buffer is held, whatever the body's size; a request that
// asked for "100-continue" gets it at the first read.
//
// Slow senders are cut: the body must arrive within the server's read time-out, counted from
// the end of the header and extended by one second for every kMinBodyRate bytes that arrive,
// so a large upload on a working link goes on while a client trickling bytes to hold the
// connection is dropped. After the handler the connection loop calls Finish, which reads and
// drops what the handler left unread (within bounds), and from then on every read fails.
#pragma once

#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http/buffer_body.hpp>
#include <boost/beast/http/parser.hpp>
#include <cstdint>
#include <string>

#include "platform/http/request_body.h"
#include "platform/http/server_options.h"
#include "platform/net/deadline_stream.h"

namespace platform::http::internal {

using RequestParser = boost::beast::http::request_parser<boost::beast::http::buffer_body>;

inline constexpr uint64_t kMinBodyRate = 1024;  // bytes per second

class ServerBody final : public BodyReader {
 public:
  ServerBody(net::DeadlineStream& stream, boost::beast::flat_buffer& buffer, RequestParser& parser,
             const ServerOptions& options, bool expects_continue);

  size_t Read(char* buf, size_t n, std::string& err) override;

  // Drops up to max unread body bytes; true when the body then ended cleanly, so that the
  // connection can carry another request. Later reads fail.
  bool Finish(uint64_t max);

 private:
  net::Deadline BodyDeadline() const;

  net::DeadlineStream& stream_;
  boost::beast::flat_buffer& buffer_;
  RequestParser& parser_;
  const ServerOptions& options_;
  bool expects_continue_;
  const net::Deadline start_;
  uint64_t received_ = 0;
  std::string err_;  // the first failure; every later read repeats it
};

}  // namespace platform::http::internal
