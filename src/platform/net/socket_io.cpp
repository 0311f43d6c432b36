#include "platform/net/socket_io.h"

#include <sys/socket.h>

#include <boost/asio/buffer.hpp>
#include <boost/asio/write.hpp>
#include <cerrno>
#include <vector>

#include "platform/net/deadline_stream.h"

namespace platform::net {
namespace {

os::Error ErrorOf(const char* op, const boost::system::error_code& ec) {
  if (ec == boost::asio::error::eof) return os::Error::New(os::ErrorKind::kEndOfStream, "EOF");
  const os::ErrorKind kind =
      ec == boost::asio::error::timed_out ? os::ErrorKind::kTimeout : os::ErrorKind::kOther;
  return os::Error::New(kind, std::string(op) + ": " + ec.message());
}

}  // namespace

os::Error ReadSome(int fd, std::span<uint8_t> buf, size_t& n) {
  DeadlineStream stream(fd);
  boost::system::error_code ec;
  n = stream.read_some(boost::asio::buffer(buf.data(), buf.size()), ec);
  return ec ? ErrorOf("read", ec) : os::Error();
}

os::Error WriteAll(int fd, std::span<const uint8_t> data, size_t& n) {
  DeadlineStream stream(fd);
  boost::system::error_code ec;
  n = boost::asio::write(stream, boost::asio::buffer(data.data(), data.size()), ec);
  return ec ? ErrorOf("write", ec) : os::Error();
}

os::Error WriteAllUnlessStalled(int fd, std::span<const uint8_t> data, std::chrono::milliseconds stall,
                                size_t& n) {
  DeadlineStream stream(fd);
  boost::system::error_code ec;
  n = 0;
  while (n < data.size()) {
    stream.SetWriteDeadline(DeadlineAfter(stall));
    n += stream.write_some(boost::asio::buffer(data.data() + n, data.size() - n), ec);
    if (ec) return ErrorOf("write", ec);
  }
  return {};
}

os::Error WriteAvailable(int fd, std::span<const uint8_t> data, size_t& n) {
  n = 0;
  while (n < data.size()) {
    const ssize_t wrote = ::send(fd, data.data() + n, data.size() - n, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (wrote >= 0) {
      n += static_cast<size_t>(wrote);
      continue;
    }
    if (errno == EINTR) continue;
    if (errno == EAGAIN || errno == EWOULDBLOCK) break;
    return ErrorOf("write", boost::system::error_code(errno, boost::system::system_category()));
  }
  return {};
}

os::Error WriteAllGathered(int fd, std::span<const std::span<const uint8_t>> parts, size_t& n) {
  std::vector<boost::asio::const_buffer> buffers;
  buffers.reserve(parts.size());
  for (const auto& part : parts) buffers.emplace_back(part.data(), part.size());
  DeadlineStream stream(fd);
  boost::system::error_code ec;
  n = boost::asio::write(stream, buffers, ec);
  return ec ? ErrorOf("write", ec) : os::Error();
}

}  // namespace platform::net
