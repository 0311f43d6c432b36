// platform::net::DeadlineStream: a synchronous stream over a connected socket that Beast can
// read and write (SyncReadStream / SyncWriteStream), with a deadline for reads and one for
// writes. A read or write still waiting when its deadline passes fails with
// boost::asio::error::timed_out; a socket shut down from another thread ends a waiting read
// with boost::asio::error::eof and makes writes fail. Writes never raise SIGPIPE.
// The stream does not own the descriptor.
#pragma once

#include <sys/uio.h>

#include <boost/asio/buffer.hpp>
#include <boost/asio/error.hpp>
#include <boost/system/error_code.hpp>
#include <cstddef>

#include "platform/net/socket.h"
#include "platform/net/throwing_stream_ops.h"

namespace platform::net {

class DeadlineStream : public ThrowingStreamOps<DeadlineStream> {
 public:
  explicit DeadlineStream(int fd) : fd_(fd) {}

  void SetReadDeadline(Deadline d) { read_deadline_ = d; }
  void SetWriteDeadline(Deadline d) { write_deadline_ = d; }

  template <class MutableBufferSequence>
  size_t read_some(const MutableBufferSequence& buffers, boost::system::error_code& ec) {
    for (auto it = boost::asio::buffer_sequence_begin(buffers);
         it != boost::asio::buffer_sequence_end(buffers); ++it) {
      const boost::asio::mutable_buffer b = *it;
      if (b.size() > 0) return Recv(b.data(), b.size(), ec);
    }
    ec = {};
    return 0;
  }

  template <class ConstBufferSequence>
  size_t write_some(const ConstBufferSequence& buffers, boost::system::error_code& ec) {
    iovec iov[kMaxIov];
    size_t count = 0;
    for (auto it = boost::asio::buffer_sequence_begin(buffers);
         it != boost::asio::buffer_sequence_end(buffers) && count < kMaxIov; ++it) {
      const boost::asio::const_buffer b = *it;
      if (b.size() > 0) iov[count++] = iovec{const_cast<void*>(b.data()), b.size()};
    }
    ec = {};
    return count == 0 ? 0 : Send(iov, count, ec);
  }

  using ThrowingStreamOps::read_some;
  using ThrowingStreamOps::write_some;

 private:
  static constexpr size_t kMaxIov = 64;  // as many buffers as asio hands over at once

  size_t Recv(void* data, size_t size, boost::system::error_code& ec);
  size_t Send(const iovec* iov, size_t count, boost::system::error_code& ec);

  int fd_;
  Deadline read_deadline_ = kNoDeadline;
  Deadline write_deadline_ = kNoDeadline;
};

}  // namespace platform::net
