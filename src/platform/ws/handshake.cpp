#include "platform/ws/handshake.h"

// GCC 12 reports a false "may be used uninitialized" inside Beast's parser (a boost::optional it
// inlines into the handshake reader), as for the HTTP server and client.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

#include <strings.h>

#include <boost/asio/write.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http/empty_body.hpp>
#include <boost/beast/http/parser.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/websocket/detail/hybi13.hpp>
#include <cctype>
#include <string_view>

#include "platform/http/error_reply.h"
#include "platform/http/stream_error.h"
#include "platform/http/url.h"
#include "platform/net/deadline_stream.h"
#include "platform/net/name_case.h"
#include "platform/tls/socket_stream.h"

namespace platform::ws {
namespace {

namespace bhttp = boost::beast::http;
namespace wsd = boost::beast::websocket::detail;
using net::StartsWithNoCase;

constexpr uint32_t kHandshakeHeaderLimit = 16 * 1024;

// Whether a comma-separated header value holds token (any case).
bool HasToken(std::string_view value, std::string_view token) {
  size_t start = 0;
  for (;;) {
    const size_t comma = value.find(',', start);
    std::string_view piece = value.substr(start, comma == value.npos ? value.npos : comma - start);
    while (!piece.empty() && (piece.front() == ' ' || piece.front() == '\t')) piece.remove_prefix(1);
    while (!piece.empty() && (piece.back() == ' ' || piece.back() == '\t')) piece.remove_suffix(1);
    if (piece.size() == token.size() && strncasecmp(piece.data(), token.data(), token.size()) == 0) return true;
    if (comma == value.npos) return false;
    start = comma + 1;
  }
}

std::string AcceptKey(std::string_view key) {
  wsd::sec_ws_accept_type accept;
  wsd::make_sec_ws_accept(accept, boost::beast::string_view(key.data(), key.size()));
  return std::string(accept.data(), accept.size());
}

// A failed write or read of the handshake, of the kind stream_error.h gives it.
os::Error HandshakeFailure(const boost::system::error_code& ec) {
  return os::Error::New(http::StreamErrorKind(ec), "websocket: handshake: " + ec.message());
}

os::Error Handshake(tls::SocketStream& stream, const http::HttpUrl& target, const std::string& origin,
                    std::string& pending) {
  wsd::sec_ws_key_type key_buf;
  wsd::make_sec_ws_key(key_buf);
  const std::string key(key_buf.data(), key_buf.size());
  // The URL's user information goes as Basic authorization, as the HTTP client sends it.
  const std::string authorization = target.has_user ? "Authorization: " + http::BasicAuthorization(target) + "\r\n" : "";
  const std::string request = "GET " + target.target + " HTTP/1.1\r\nHost: " + target.authority +
                              "\r\nUpgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Key: " + key +
                              "\r\nSec-WebSocket-Version: 13\r\nOrigin: " + origin + "\r\n" + authorization + "\r\n";
  boost::system::error_code ec;
  boost::asio::write(stream, boost::asio::buffer(request), ec);
  if (ec) return HandshakeFailure(ec);
  boost::beast::flat_buffer buffer;
  bhttp::response_parser<bhttp::empty_body> parser;
  parser.header_limit(kHandshakeHeaderLimit);
  parser.skip(true);  // the answer to an upgrade has no body
  bhttp::read_header(stream, buffer, parser, ec);
  if (ec) return HandshakeFailure(ec);
  const auto& res = parser.get();
  const auto field = [&](bhttp::field f) {
    const auto v = res[f];
    return std::string_view(v.data(), v.size());
  };
  if (res.result_int() != 101 || !HasToken(field(bhttp::field::upgrade), "websocket") ||
      !HasToken(field(bhttp::field::connection), "upgrade") ||
      field(bhttp::field::sec_websocket_accept) != AcceptKey(key)) {
    // Another status is the server's no; a 101 without the right answer is no upgrade.
    const os::ErrorKind kind = res.result_int() != 101 ? os::ErrorKind::kRefused : os::ErrorKind::kInvalidInput;
    return os::Error::New(kind, "websocket: bad handshake (" + std::to_string(res.result_int()) + ")");
  }
  const auto rest = buffer.data();
  pending.assign(static_cast<const char*>(rest.data()), rest.size());
  return {};
}

}  // namespace

bool IsParseableOrigin(const std::string& origin) {
  const size_t sep = origin.find("://");
  if (sep == std::string::npos || sep == 0 || sep + 3 == origin.size()) return false;
  if (!std::isalpha(static_cast<unsigned char>(origin[0]))) return false;
  for (size_t i = 0; i < sep; ++i) {
    const char c = origin[i];
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '+' && c != '-' && c != '.') return false;
  }
  for (const char c : origin) {
    if (static_cast<unsigned char>(c) <= ' ' || c == 0x7F) return false;
  }
  return origin[sep + 3] != '/';
}

os::Error Dial(const std::string& url, const std::string& origin, const DialOptions& options,
               net::ShutdownLatch* latch, std::shared_ptr<Conn>& out) {
  out.reset();
  const bool secure = StartsWithNoCase(url, "wss://");
  if (!secure && !StartsWithNoCase(url, "ws://")) {
    return os::Error::New(os::ErrorKind::kInvalidInput, "websocket: malformed ws url: " + url);
  }
  http::HttpUrl target;
  const std::string as_http = (secure ? "https://" : "http://") + url.substr(secure ? 6 : 5);
  if (os::Error err = http::ParseHttpUrl(as_http, target)) return err;
  const net::Deadline deadline = net::DeadlineAfter(options.dial_timeout);
  net::Socket socket;
  if (os::Error err = net::Connect(target.host, target.port, deadline, socket, options.peers, latch)) return err;
  if (latch) latch->Attach(socket.fd());  // a Trip from now on ends the handshakes
  auto stream = std::make_unique<tls::SocketStream>(socket.fd());
  stream->SetReadDeadline(deadline);
  stream->SetWriteDeadline(deadline);
  std::string pending;
  os::Error err = secure ? stream->StartTls(target.host, deadline) : os::Error();
  if (!err) err = Handshake(*stream, target, origin, pending);
  if (latch) latch->Detach();
  if (err) return err;
  stream->SetReadDeadline(net::kNoDeadline);
  out = std::make_shared<Conn>(std::move(socket), std::move(stream), std::move(pending), options.conn, url);
  return {};
}

os::Error Accept(http::ResponseWriter& w, const http::Request& r, const ConnOptions& options,
                 std::shared_ptr<Conn>& out) {
  out.reset();
  // Answers the refusal: a 403 is kRefused, a 500 this side's own failure (kOther), any other a
  // request that is no handshake this server takes (kInvalidInput).
  const auto refuse = [&](std::string text, int code) {
    http::Error(w, text, code);
    const os::ErrorKind kind = code == 403   ? os::ErrorKind::kRefused
                               : code == 500 ? os::ErrorKind::kOther
                                             : os::ErrorKind::kInvalidInput;
    return os::Error::New(kind, std::move(text));
  };
  if (!HasToken(r.headers.Get("Connection"), "upgrade")) {
    return refuse("websocket: the client is not using the websocket protocol: 'upgrade' token not found in 'Connection' header", 400);
  }
  if (!HasToken(r.headers.Get("Upgrade"), "websocket")) {
    return refuse("websocket: the client is not using the websocket protocol: 'websocket' token not found in 'Upgrade' header", 400);
  }
  if (r.method != "GET") return refuse("websocket: the client is not using the websocket protocol: request method is not GET", 405);
  if (!HasToken(r.headers.Get("Sec-WebSocket-Version"), "13")) {
    // The version this server speaks goes with the refusal, so that a client can retry with it.
    w.Header().Set("Sec-WebSocket-Version", "13");
    return refuse("websocket: unsupported version: 13 not found in 'Sec-Websocket-Version' header", 426);
  }
  // A handshake has no body: bytes declared as one would be read as the first frames.
  if (r.content_length > 0 || r.headers.Has("Transfer-Encoding")) {
    return refuse("websocket: not a websocket handshake: the request declares a body", 400);
  }
  if (!r.headers.Has("Origin")) return refuse("websocket: request origin not allowed: 'Origin' header is missing", 403);
  // Two Origin fields name no one origin: which one a check reads must not decide the answer.
  if (r.headers.Values("Origin").size() != 1) {
    return refuse("websocket: request origin not allowed: more than one 'Origin' header", 400);
  }
  if (!IsParseableOrigin(r.headers.Get("Origin"))) return refuse("websocket: request origin not allowed", 403);
  const std::string& key = r.headers.Get("Sec-WebSocket-Key");
  if (key.empty()) return refuse("websocket: not a websocket handshake: 'Sec-WebSocket-Key' header is missing or blank", 400);

  http::HijackedConn hijacked;
  if (!w.Hijack(hijacked)) return refuse("websocket: response does not implement http.Hijacker", 500);
  auto conn = std::make_shared<Conn>(Conn::Role::kServer, hijacked.fd, std::move(hijacked.pending), options, r.path);
  net::DeadlineStream stream(hijacked.fd);
  stream.SetWriteDeadline(net::DeadlineAfter(options.write_timeout));
  const std::string reply = "HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                            "Sec-WebSocket-Accept: " + AcceptKey(key) + "\r\n\r\n";
  boost::system::error_code ec;
  boost::asio::write(stream, boost::asio::buffer(reply), ec);
  if (ec) return HandshakeFailure(ec);
  out = std::move(conn);
  return {};
}

}  // namespace platform::ws
