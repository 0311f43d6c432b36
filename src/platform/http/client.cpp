#include "platform/http/client.h"

#include <algorithm>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/string_body.hpp>
#include <boost/beast/http/write.hpp>
#include <optional>

#include "platform/http/stream_error.h"
#include "platform/http/url.h"
#include "platform/tls/socket_stream.h"

namespace platform::http {
namespace {

namespace bhttp = boost::beast::http;
using RequestMessage = bhttp::request<bhttp::string_body>;

constexpr int kMaxRedirects = 10;
constexpr size_t kReadAhead = 64 * 1024;  // bytes read from the socket at once

bool IsRedirect(int status) { return status == 301 || status == 302 || status == 303 || status == 307 || status == 308; }

// A failed read or write: "read: i/o timeout", "write: Broken pipe" (stream_error.h's kinds).
os::Error Cause(const char* op, const boost::system::error_code& ec) {
  const std::string cause = ec == boost::asio::error::timed_out ? "i/o timeout" : ec.message();
  return os::Error::New(StreamErrorKind(ec), std::string(op) + ": " + cause);
}

os::Error BuildRequest(std::string_view method, const HttpUrl& url, const Headers& headers,
                       std::string_view body, RequestMessage& req) {
  req.method_string({method.data(), method.size()});
  req.target({url.target.data(), url.target.size()});
  req.version(11);
  req.set(bhttp::field::host, url.authority);
  for (const auto& [name, value] : headers.Fields()) {
    if (!IsValidHeaderName(name) || !IsValidHeaderValue(value)) {
      return os::Error::New(os::ErrorKind::kInvalidInput, "invalid header field " + name);
    }
    if (name == "Content-Length" || name == "Transfer-Encoding") continue;
    req.set(name, value);
  }
  req.set(bhttp::field::connection, "close");
  req.body().assign(body);
  if (!body.empty() || (method != "GET" && method != "HEAD")) req.prepare_payload();
  return {};
}

os::Error ReadReply(tls::SocketStream& stream, std::string_view method, const ClientOptions& options,
                    ClientReply& reply) {
  // What the parser has not taken yet: the headers, a chunk's size line, its extensions, the
  // trailer. Bounded, so a peer that never ends such a line cannot make the client hold more.
  boost::beast::flat_buffer buffer(options.max_header_bytes + kReadAhead);
  std::optional<bhttp::response_parser<bhttp::string_body>> parser;
  boost::system::error_code ec;
  // The status line and the headers, once in; they stay in reply when the body cannot be read.
  const auto take_head = [&] {
    const auto& head = parser->get();
    reply.status = static_cast<int>(head.result_int());
    reply.reason.assign(head.reason().data(), head.reason().size());
    reply.headers.Clear();
    for (const auto& field : head) {
      reply.headers.Add({field.name_string().data(), field.name_string().size()},
                        {field.value().data(), field.value().size()});
    }
  };
  const auto failure = [&] {
    if (ec != bhttp::error::body_limit) return Cause("read", ec);
    take_head();  // a declared length over the cap is refused once the headers are read
    return os::Error::New(os::ErrorKind::kOutOfRange,
                          "reply larger than " + std::to_string(options.max_reply_bytes) + " bytes");
  };
  reply.status = 0;
  // Interim 1xx replies are read past.
  do {
    parser.emplace();
    parser->header_limit(static_cast<uint32_t>(std::min<size_t>(options.max_header_bytes, UINT32_MAX)));
    parser->body_limit(options.max_reply_bytes);
    if (method == "HEAD") parser->skip(true);
    bhttp::read_header(stream, buffer, *parser, ec);
    if (ec) return failure();
  } while (parser->get().result_int() / 100 == 1);

  take_head();
  if (!parser->is_done()) bhttp::read(stream, buffer, *parser, ec);
  if (ec) return failure();
  reply.body = std::move(parser->release().body());
  return {};
}

}  // namespace

os::Error Client::Get(const std::string& url, ClientReply& reply, const Headers& headers) const {
  return Do("GET", url, headers, {}, reply);
}

os::Error Client::Post(const std::string& url, std::string_view content_type, std::string_view body,
                       ClientReply& reply, const Headers& headers) const {
  Headers with_type = headers;
  with_type.Set("Content-Type", content_type);
  return Do("POST", url, with_type, body, reply);
}

os::Error Client::Do(std::string_view method, const std::string& url, const Headers& headers,
                     std::string_view body, ClientReply& reply) const {
  std::string current = url;
  Headers current_headers = headers;
  // The URL's own credentials, unless the caller sent its own; only this first URL's are sent.
  if (HttpUrl first; !ParseHttpUrl(url, first) && first.has_user && !headers.Has("Authorization")) {
    current_headers.Set("Authorization", BasicAuthorization(first));
  }
  for (int redirects = 0;; ++redirects) {
    const auto failed = [&](const os::Error& error) {
      return error.Prefixed(std::string(method) + " \"" + current + "\": ");
    };
    if (os::Error error = Exchange(method, current, current_headers, body, reply)) return failed(error);
    const std::string& location = reply.headers.Get("Location");
    if (!IsRedirect(reply.status) || location.empty()) return {};
    // 301, 302 and 303 would send a request that carries data on as a GET without it, whose
    // reply tells nothing of what became of the data: such a request gets the redirect itself.
    if (reply.status <= 303 && method != "GET" && method != "HEAD") return {};
    if (redirects == kMaxRedirects) {
      return failed(os::Error::New(os::ErrorKind::kOutOfRange,
                                   "stopped after " + std::to_string(kMaxRedirects) + " redirects"));
    }
    std::string next;
    HttpUrl from, to;
    if (os::Error error = ResolveReference(current, location, next)) return failed(error);
    if (os::Error error = ParseHttpUrl(next, to)) return failed(error.Prefixed("redirect: "));
    ParseHttpUrl(current, from);
    // A reply from a verified peer must not send the request on in clear text.
    if (from.tls && !to.tls) {
      return failed(os::Error::New(os::ErrorKind::kRefused, "redirect to \"" + next + "\" refused: it leaves https"));
    }
    // Credentials (the caller's and the URL's) and the caller's Host go to the peer they were
    // meant for only: the same scheme, host and port.
    if (from.tls != to.tls || from.host != to.host || from.port != to.port) {
      for (const char* name : {"Host", "Authorization", "Proxy-Authorization", "Cookie"}) current_headers.Del(name);
    }
    current = std::move(next);
  }
}

os::Error Client::Exchange(std::string_view method, const std::string& url, const Headers& headers,
                           std::string_view body, ClientReply& reply) const {
  HttpUrl target;
  if (os::Error error = ParseHttpUrl(url, target)) return error;
  RequestMessage req;
  if (os::Error error = BuildRequest(method, target, headers, body, req)) return error;

  net::Socket socket;
  const net::Deadline connect_deadline = net::DeadlineAfter(options_.connect_timeout);
  if (os::Error error = net::Connect(target.host, target.port, connect_deadline, socket, options_.peers)) {
    return error;
  }
  tls::SocketStream stream(socket.fd());
  if (target.tls) {
    if (os::Error error = stream.StartTls(target.host, connect_deadline)) return error;
  }
  const net::Deadline deadline = net::DeadlineAfter(options_.timeout);
  stream.SetReadDeadline(deadline);
  stream.SetWriteDeadline(deadline);

  boost::system::error_code ec;
  bhttp::write(stream, req, ec);
  if (ec) return Cause("write", ec);
  return ReadReply(stream, method, options_, reply);
}

}  // namespace platform::http
