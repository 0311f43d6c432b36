#include "platform/http/internal/server_body.h"

#include <boost/asio/write.hpp>
#include <boost/beast/http/read.hpp>
#include <string_view>

namespace platform::http::internal {
namespace {

namespace bhttp = boost::beast::http;
using boost::system::error_code;

constexpr char kFinished[] = "http: invalid Read on closed Body";

os::Error BodyError(const error_code& ec) {
  if (ec == bhttp::error::end_of_stream || ec == bhttp::error::partial_message ||
      ec == boost::asio::error::eof) {
    return os::Error::New(os::ErrorKind::kEndOfStream, "unexpected EOF");
  }
  if (ec == boost::asio::error::timed_out) return os::Error::New(os::ErrorKind::kTimeout, "i/o timeout");
  return os::Error::New("http: body: " + ec.message());
}

}  // namespace

ServerBody::ServerBody(ServerStream& stream, boost::beast::flat_buffer& buffer, RequestParser& parser,
                       const ServerOptions& options, bool expects_continue)
    : stream_(stream),
      buffer_(buffer),
      parser_(parser),
      options_(options),
      expects_continue_(expects_continue) {}

bool ServerBody::RateLimited() const {
  return options_.min_body_rate > 0 && options_.body_rate_window.count() > 0;
}

bool ServerBody::KeepsRate(net::Clock::duration waited, size_t got) {
  window_waited_ += waited;
  window_bytes_ += got;
  if (!RateLimited() || window_waited_ < options_.body_rate_window) return true;
  const uint64_t needed =
      options_.min_body_rate * static_cast<uint64_t>(options_.body_rate_window.count()) / 1000;
  const bool kept = window_bytes_ >= needed;
  window_waited_ = {};
  window_bytes_ = 0;
  return kept;
}

size_t ServerBody::Read(char* buf, size_t n, os::Error& err) {
  if (err_) {
    err = err_;
    return 0;
  }
  if (parser_.is_done() || n == 0) return 0;
  error_code ec;
  if (expects_continue_) {
    expects_continue_ = false;
    static constexpr std::string_view kContinue = "HTTP/1.1 100 Continue\r\n\r\n";
    stream_.SetWriteDeadline(net::DeadlineAfter(options_.write_timeout));
    boost::asio::write(stream_, boost::asio::buffer(kContinue.data(), kContinue.size()), ec);
    if (ec) {
      err = err_ = BodyError(ec);
      return 0;
    }
  }
  for (;;) {
    const net::Deadline wait_start = net::Clock::now();
    stream_.SetReadDeadline(RateLimited() ? wait_start + (options_.body_rate_window - window_waited_)
                                          : net::kNoDeadline);
    auto& body = parser_.get().body();
    body.data = buf;
    body.size = n;
    bhttp::read_some(stream_, buffer_, parser_, ec);
    const size_t got = n - body.size;
    body.data = nullptr;
    body.size = 0;
    if (ec == bhttp::error::need_buffer) ec = {};
    const bool kept = KeepsRate(net::Clock::now() - wait_start, got);
    // A window that ended in the wait but had its bytes already starts the next one.
    if (ec == boost::asio::error::timed_out && kept) continue;
    if (!ec && !kept) ec = boost::asio::error::timed_out;
    if (ec) {
      err = err_ = BodyError(ec);
      return 0;
    }
    if (got > 0 || parser_.is_done()) return got;
  }
}

bool ServerBody::Finish(uint64_t max) {
  // A client still waiting for "100 Continue" has sent no body: it must not be read for.
  const bool readable = !err_ && !expects_continue_;
  uint64_t dropped = 0;
  char sink[16 * 1024];
  while (readable && !parser_.is_done() && dropped < max) {
    os::Error err;
    const size_t got = Read(sink, sizeof sink, err);
    if (err || got == 0) break;
    dropped += got;
  }
  const bool clean = !err_ && parser_.is_done();
  err_ = os::Error::New(kFinished);
  return clean;
}

}  // namespace platform::http::internal
