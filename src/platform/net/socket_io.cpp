#include "platform/net/socket_io.h"

#include <sys/socket.h>

#include <boost/asio/buffer.hpp>
#include <boost/asio/write.hpp>
#include <cerrno>
#include <vector>

#include "platform/net/deadline_stream.h"

namespace platform::net {
namespace {

std::string ErrorText(const char* op, const boost::system::error_code& ec) {
  if (ec == boost::asio::error::eof) return "EOF";
  return std::string(op) + ": " + ec.message();
}

}  // namespace

std::string ReadSome(int fd, std::span<uint8_t> buf, size_t& n) {
  DeadlineStream stream(fd);
  boost::system::error_code ec;
  n = stream.read_some(boost::asio::buffer(buf.data(), buf.size()), ec);
  return ec ? ErrorText("read", ec) : std::string();
}

std::string WriteAll(int fd, std::span<const uint8_t> data, size_t& n) {
  DeadlineStream stream(fd);
  boost::system::error_code ec;
  n = boost::asio::write(stream, boost::asio::buffer(data.data(), data.size()), ec);
  return ec ? ErrorText("write", ec) : std::string();
}

std::string WriteAllUnlessStalled(int fd, std::span<const uint8_t> data, std::chrono::milliseconds stall,
                                  size_t& n) {
  DeadlineStream stream(fd);
  boost::system::error_code ec;
  n = 0;
  while (n < data.size()) {
    stream.SetWriteDeadline(DeadlineAfter(stall));
    n += stream.write_some(boost::asio::buffer(data.data() + n, data.size() - n), ec);
    if (ec) return ErrorText("write", ec);
  }
  return {};
}

std::string WriteAvailable(int fd, std::span<const uint8_t> data, size_t& n) {
  n = 0;
  while (n < data.size()) {
    const ssize_t wrote = ::send(fd, data.data() + n, data.size() - n, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (wrote >= 0) {
      n += static_cast<size_t>(wrote);
      continue;
    }
    if (errno == EINTR) continue;
    if (errno == EAGAIN || errno == EWOULDBLOCK) break;
    return ErrorText("write", boost::system::error_code(errno, boost::system::system_category()));
  }
  return {};
}

std::string WriteAllGathered(int fd, std::span<const std::span<const uint8_t>> parts, size_t& n) {
  std::vector<boost::asio::const_buffer> buffers;
  buffers.reserve(parts.size());
  for (const auto& part : parts) buffers.emplace_back(part.data(), part.size());
  DeadlineStream stream(fd);
  boost::system::error_code ec;
  n = boost::asio::write(stream, buffers, ec);
  return ec ? ErrorText("write", ec) : std::string();
}

}  // namespace platform::net
