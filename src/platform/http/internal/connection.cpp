#include "platform/http/internal/connection.h"

#include <strings.h>
#include <sys/socket.h>

#include <algorithm>
#include <string_view>
#include <vector>
#include <boost/asio/write.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http/read.hpp>

#include "platform/http/error_reply.h"
#include "platform/http/host_admission.h"
#include "platform/http/internal/conn_response_writer.h"
#include "platform/http/internal/request_framing.h"
#include "platform/http/internal/server_body.h"
#include "platform/net/machine_names.h"

namespace platform::http::internal {
namespace {

namespace bhttp = boost::beast::http;
using boost::system::error_code;

// Room for body bytes that arrive together with a full-size header.
constexpr size_t kReadSlack = 16 * 1024;
// After an error reply, unread input is drained for at most this long and this much, so that
// closing does not reset the connection before the client has read the reply.
constexpr auto kDrainTime = std::chrono::milliseconds(500);
constexpr size_t kDrainBytes = 256 * 1024;
// Body bytes a handler left unread that are read and dropped to keep the connection; a longer
// rest closes it instead.
constexpr uint64_t kDiscardBytes = 256 * 1024;

struct ReadResult {
  bool ok = false;
  int error_status = 0;  // when not ok: the status to answer before closing, 0 to just close
  bool keep_alive = false;
};

std::string_view View(boost::beast::string_view s) { return {s.data(), s.size()}; }

ReadResult Failure(const error_code& ec, bool header_done) {
  if (ec == bhttp::error::header_limit || (ec == bhttp::error::buffer_overflow && !header_done)) {
    return {false, 431};
  }
  if (ec == bhttp::error::end_of_stream || ec == bhttp::error::partial_message) return {};
  // Any other parser error is a malformed request; errors of the stream (time-out, reset,
  // shutdown) just end the connection.
  if (ec.category() == make_error_code(bhttp::error::bad_target).category()) return {false, 400};
  return {};
}

// Empty lines before a request line are ignored, as HTTP/1.1 asks of a server: a client may
// end a body with an extra line break. This many line-break bytes are skipped; more are no
// request, and the parser refuses them.
constexpr size_t kMaxLeadingLineBreaks = 8;

// Reads until the buffer holds a byte that is no line break (consuming the ones before it), or
// until kMaxLeadingLineBreaks were consumed; the read's error, if any.
error_code SkipLeadingLineBreaks(ServerStream& stream, boost::beast::flat_buffer& buffer) {
  size_t skipped = 0;
  for (;;) {
    if (buffer.size() == 0) {
      error_code ec;
      buffer.commit(stream.read_some(buffer.prepare(kMaxLeadingLineBreaks), ec));
      if (ec) return ec;
    }
    const auto* bytes = static_cast<const char*>(buffer.data().data());
    size_t n = 0;
    while (n < buffer.size() && skipped + n < kMaxLeadingLineBreaks && (bytes[n] == '\r' || bytes[n] == '\n')) ++n;
    buffer.consume(n);
    skipped += n;
    if (buffer.size() > 0 || skipped >= kMaxLeadingLineBreaks) return {};
  }
}

// True when the buffered head has ended its first line: a head over the limit without one is a
// request line (its target) too long, not too many header fields.
bool HasLineEnd(const boost::beast::flat_buffer& buffer) {
  const std::string_view head(static_cast<const char*>(buffer.data().data()), buffer.size());
  return head.find('\n') != std::string_view::npos;
}

bool ExpectsContinue(const RequestParser& parser) {
  const std::string_view expect = View(parser.get()[bhttp::field::expect]);
  constexpr std::string_view kContinue = "100-continue";
  return parser.get().version() >= 11 && expect.size() == kContinue.size() &&
         strncasecmp(expect.data(), kContinue.data(), kContinue.size()) == 0;
}

// Reads the start line and headers into req; the body stays in the connection for the
// handler (ServerBody).
ReadResult ReadHead(ServerStream& stream, boost::beast::flat_buffer& buffer, const ServerOptions& opt,
                    RequestParser& parser, Request& req) {
  parser.header_limit(static_cast<uint32_t>(std::min<size_t>(opt.max_header_bytes, UINT32_MAX)));
  parser.body_limit(boost::none);  // each handler reads only as much as it holds
  error_code ec = SkipLeadingLineBreaks(stream, buffer);
  if (!ec) bhttp::read_header(stream, buffer, parser, ec);
  if (ec) {
    ReadResult failed = Failure(ec, parser.is_header_done());
    if (failed.error_status == 431 && !HasLineEnd(buffer)) failed.error_status = 414;
    return failed;
  }

  const auto& msg = parser.get();
  std::vector<std::string_view> transfer_encodings;
  for (const auto& field : msg) {
    if (field.name() == bhttp::field::transfer_encoding) transfer_encodings.push_back(View(field.value()));
  }
  // Checked before any handler runs: a body whose end cannot be told closes the connection.
  if (const int status = CheckRequestFraming(transfer_encodings); status != 0) return {false, status};
  // Methods are case-sensitive: "get" is no GET, and a method this server does not know is
  // answered 501 rather than served as one it knows.
  if (msg.method() == bhttp::verb::unknown) return {false, 501};
  req.method.assign(View(msg.method_string()));
  req.target.assign(View(msg.target()));
  RequestTarget target;
  if (ParseRequestTarget(req.target, target)) return {false, 400};
  req.path = std::move(target.path);
  req.raw_query = std::move(target.raw_query);
  ParseQuery(req.raw_query, req.query);  // pairs with bad escapes are left out
  req.version = static_cast<int>(msg.version());
  for (const auto& field : msg) req.headers.Add(View(field.name_string()), View(field.value()));
  const auto declared = parser.content_length();
  req.content_length = parser.chunked() ? -1 : static_cast<int64_t>(declared.value_or(0));
  return {true, 0, msg.keep_alive()};
}

// Shuts the sending side and drains what the client still sends, within bounds.
void DrainAndClose(ServerStream& stream, int fd) {
  ::shutdown(fd, SHUT_WR);
  stream.SetReadDeadline(net::Clock::now() + kDrainTime);
  char sink[4096];
  size_t total = 0;
  error_code ec;
  while (total < kDrainBytes) {
    const size_t n = stream.read_some(boost::asio::buffer(sink), ec);
    if (ec) break;
    total += n;
  }
}

// Answers status with text, as the reply to a HEAD request (no body) and of the request's HTTP
// version where these are known (a request that could not be read gets an HTTP/1.1 reply with
// its body), and closes.
void ReplyAndClose(ServerStream& stream, int fd, const ServerOptions& opt, int status,
                   const std::string& text, bool head = false, int version = 11) {
  stream.SetWriteDeadline(net::DeadlineAfter(opt.write_timeout));
  ConnResponseWriter w(stream, head, version, false);
  Error(w, text, status);
  w.Finish();
  DrainAndClose(stream, fd);
}

// Runs the handler; a failure that escapes it is answered 500 when nothing was sent yet,
// and otherwise ends the reply half-sent.
void RunHandler(const Handler& handler, ConnResponseWriter& w, Request& req) {
  try {
    CallHandler(handler, w, req);
  } catch (...) {
    if (w.Committed()) {
      w.Abandon();
    } else {
      w.Reset();
      Error(w, StatusLine(500), 500);
    }
  }
}

// The deadline of a request's header: the shorter of the two limits that bound it.
net::Deadline HeaderDeadline(const ServerOptions& o) {
  const auto a = o.read_timeout, b = o.header_timeout;
  if (a.count() <= 0) return net::DeadlineAfter(b);
  return net::DeadlineAfter(b.count() <= 0 ? a : std::min(a, b));
}

}  // namespace

void ServeConnection(int fd, const std::string& remote, const ServerOptions& options, const Handler& handler,
                     const std::function<void()>& on_hijack) {
  ServerStream stream(fd, options);
  boost::beast::flat_buffer buffer(options.max_header_bytes + kReadSlack);
  for (;;) {
    stream.SetReadDeadline(HeaderDeadline(options));
    RequestParser parser(options.max_header_fields);
    Request req;
    const ReadResult read = ReadHead(stream, buffer, options, parser, req);
    if (!read.ok) {
      if (read.error_status != 0) ReplyAndClose(stream, fd, options, read.error_status, StatusLine(read.error_status));
      return;
    }
    // Before any handler: a request for another name is no business of this server.
    if (const HostVerdict host = JudgeHost(req, net::MachineNames); host.status != 0) {
      ReplyAndClose(stream, fd, options, host.status, host.text, req.method == "HEAD", req.version);
      return;
    }
    req.remote_addr = remote;
    auto body = std::make_shared<ServerBody>(stream, buffer, parser, options, ExpectsContinue(parser));
    if (!parser.is_done()) req.body = body;
    stream.SetWriteDeadline(net::DeadlineAfter(options.write_timeout));
    ConnResponseWriter w(stream, req.method == "HEAD", req.version, read.keep_alive);
    w.AllowHijack(fd, buffer, on_hijack);
    w.RefuseWhen(&req.body_too_large);
    RunHandler(handler, w, req);
    if (w.Hijacked()) return;
    if (req.body_too_large) {
      // What the handler wrote answers a body it could not read: the client learns why instead.
      body->Finish(0);
      stream.SetWriteDeadline(net::DeadlineAfter(options.write_timeout));
      w.Finish();
      DrainAndClose(stream, fd);
      return;
    }
    if (!body->Finish(kDiscardBytes)) w.CloseAfter();
    stream.SetWriteDeadline(net::DeadlineAfter(options.write_timeout));
    if (!w.Finish()) return;
  }
}

}  // namespace platform::http::internal
