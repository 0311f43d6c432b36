// The WebSocket opening handshake (RFC 6455, version 13, no subprotocol, no extensions) on
// both sides.
//
// Dial connects to a "ws://host[:port]/path" or "wss://host[:port]/path" URL, sends the
// upgrade request with the given Origin header (and the URL's user:password@, percent-decoded,
// as "Authorization: Basic ...") and checks the answer; over "wss://" the TLS
// handshake comes first and must verify the server as the URL's host (tls/tls_stream.h) before
// anything is sent. The connect and the handshakes together must finish within dial_timeout; a
// latch, when given, aborts any of them from another thread (Trip).
//
// Accept answers an upgrade request inside an HTTP handler: it refuses a request that is not a
// version 13 WebSocket handshake (400, or 405 for a method other than GET) and one without an
// Origin header, or with one that does not parse as a URL (403), each with a plain-text reply
// saying which; otherwise it takes the connection over (ResponseWriter::Hijack), sends 101 and
// gives the connection, which is the handler's until the handler returns. A refusal comes back
// with its text, of kind kRefused for a 403 and kInvalidInput for a request that is no
// version 13 handshake.
#pragma once

#include <chrono>
#include <memory>
#include <string>

#include "platform/http/request.h"
#include "platform/http/response_writer.h"
#include "platform/net/local_address.h"
#include "platform/net/shutdown_latch.h"
#include "platform/os/error.h"
#include "platform/ws/conn.h"

namespace platform::ws {

struct DialOptions {
  std::chrono::milliseconds dial_timeout{30000};
  net::PeerScope peers = net::PeerScope::kAny;
  ConnOptions conn;
};

// Gives the connection, or fails: kInvalidInput for a URL that does not parse or an answer
// that is no upgrade, kRefused for a server that answers another status ("websocket: bad
// handshake (404)"), kTimeout past dial_timeout, kEndOfStream for a peer that closed, else the
// kind the connect (kCancelled for a Trip then) or the TLS handshake gave.
os::Error Dial(const std::string& url, const std::string& origin, const DialOptions& options,
               net::ShutdownLatch* latch, std::shared_ptr<Conn>& out);

os::Error Accept(http::ResponseWriter& w, const http::Request& r, const ConnOptions& options,
                 std::shared_ptr<Conn>& out);

// Whether an Origin header value parses as a URL: a scheme, "://" and a host.
bool IsParseableOrigin(const std::string& origin);

}  // namespace platform::ws
