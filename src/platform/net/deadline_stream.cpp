#include "platform/net/deadline_stream.h"

#include <poll.h>
#include <sys/socket.h>

#include <cerrno>

namespace platform::net {
namespace {

// Waits for fd after a call that would block; false with ec set when it must give up.
bool Await(int fd, short events, Deadline deadline, boost::system::error_code& ec) {
  const int ready = WaitReady(fd, events, deadline);
  if (ready > 0) return true;
  ec = ready == 0 ? boost::system::error_code(boost::asio::error::timed_out)
                  : boost::system::error_code(errno, boost::system::system_category());
  return false;
}

}  // namespace

size_t DeadlineStream::Recv(void* data, size_t size, boost::system::error_code& ec) {
  for (;;) {
    const ssize_t n = ::recv(fd_, data, size, 0);
    if (n > 0) {
      ec = {};
      return static_cast<size_t>(n);
    }
    if (n == 0) {
      ec = boost::asio::error::eof;
      return 0;
    }
    if (errno == EINTR) continue;
    if (errno != EAGAIN && errno != EWOULDBLOCK) {
      ec.assign(errno, boost::system::system_category());
      return 0;
    }
    if (!Await(fd_, POLLIN, read_deadline_, ec)) return 0;
  }
}

size_t DeadlineStream::Send(const iovec* iov, size_t count, boost::system::error_code& ec) {
  msghdr msg{};
  msg.msg_iov = const_cast<iovec*>(iov);
  msg.msg_iovlen = count;
  for (;;) {
    const ssize_t n = ::sendmsg(fd_, &msg, MSG_NOSIGNAL);
    if (n >= 0) {
      ec = {};
      return static_cast<size_t>(n);
    }
    if (errno == EINTR) continue;
    if (errno != EAGAIN && errno != EWOULDBLOCK) {
      ec.assign(errno, boost::system::system_category());
      return 0;
    }
    if (!Await(fd_, POLLOUT, write_deadline_, ec)) return 0;
  }
}

}  // namespace platform::net
