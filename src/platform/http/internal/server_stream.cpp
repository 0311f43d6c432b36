#include "platform/http/internal/server_stream.h"

#include <linux/sockios.h>
#include <sys/ioctl.h>
#include <sys/socket.h>

namespace platform::http::internal {

ServerStream::ServerStream(int fd, const ServerOptions& options) : fd_(fd), options_(options), inner_(fd) {}

bool ServerStream::RateLimited() const {
  return options_.min_reply_rate > 0 && options_.reply_rate_window.count() > 0;
}

net::Deadline ServerStream::WindowEnd(net::Deadline start) const {
  return RateLimited() ? start + (options_.reply_rate_window - window_waited_) : net::kNoDeadline;
}

bool ServerStream::KeepsRate(net::Clock::duration waited) {
  window_waited_ += waited;
  if (!RateLimited() || window_waited_ < options_.reply_rate_window) return true;
  const uint64_t needed =
      options_.min_reply_rate * static_cast<uint64_t>(options_.reply_rate_window.count()) / 1000;
  const uint64_t taken = Taken();
  const bool kept = taken - taken_at_window_start_ >= needed;
  window_waited_ = {};
  taken_at_window_start_ = taken;
  return kept;
}

uint64_t ServerStream::Taken() const {
  // A socket that cannot tell its queue (not TCP) counts what it accepted as taken.
  int queued = 0;
  if (::ioctl(fd_, SIOCOUTQ, &queued) != 0 || queued < 0) queued = 0;
  return written_ - std::min<uint64_t>(written_, static_cast<uint64_t>(queued));
}

void ServerStream::Cut(boost::system::error_code& ec) {
  ec = boost::asio::error::timed_out;
  const linger reset{1, 0};
  (void)::setsockopt(fd_, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
}

}  // namespace platform::http::internal
