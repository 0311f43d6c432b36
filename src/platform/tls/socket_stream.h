// platform::tls::SocketStream: the byte stream of one connected, non-blocking socket, plain or,
// after StartTls, TLS. Beast reads and writes it as a synchronous stream (SyncReadStream /
// SyncWriteStream) with a deadline for reads and one for writes, as net::DeadlineStream; a read
// and a write may run at the same time on two threads. The stream does not own the descriptor;
// destroy it before closing the socket.
#pragma once

#include <boost/asio/buffer.hpp>
#include <algorithm>
#include <boost/system/error_code.hpp>
#include <memory>
#include <string>

#include "platform/net/deadline_stream.h"
#include "platform/net/throwing_stream_ops.h"
#include "platform/tls/tls_stream.h"

namespace platform::tls {

class SocketStream : public net::ThrowingStreamOps<SocketStream> {
 public:
  explicit SocketStream(int fd) : fd_(fd), plain_(fd) {}

  // TLS from now on: no error once the peer was verified as host within deadline, else the error
  // of TlsStream::Handshake (the stream must then not be used).
  os::Error StartTls(const std::string& host, net::Deadline deadline);

  void SetReadDeadline(net::Deadline d) {
    read_deadline_ = d;
    plain_.SetReadDeadline(d);
  }
  void SetWriteDeadline(net::Deadline d) {
    write_deadline_ = d;
    plain_.SetWriteDeadline(d);
  }

  template <class MutableBufferSequence>
  size_t read_some(const MutableBufferSequence& buffers, boost::system::error_code& ec) {
    if (!tls_) return plain_.read_some(buffers, ec);
    for (auto it = boost::asio::buffer_sequence_begin(buffers); it != boost::asio::buffer_sequence_end(buffers); ++it) {
      const boost::asio::mutable_buffer b = *it;
      if (b.size() > 0) return tls_->Read(b.data(), b.size(), read_deadline_, ec);
    }
    ec = {};
    return 0;
  }

  template <class ConstBufferSequence>
  size_t write_some(const ConstBufferSequence& buffers, boost::system::error_code& ec) {
    if (!tls_) return plain_.write_some(buffers, ec);
    // Small pieces (a header, then its body) go out as one record.
    gather_.clear();
    for (auto it = boost::asio::buffer_sequence_begin(buffers); it != boost::asio::buffer_sequence_end(buffers); ++it) {
      const boost::asio::const_buffer b = *it;
      if (b.size() == 0) continue;
      if (gather_.empty() && b.size() >= kRecordBytes) return tls_->Write(b.data(), b.size(), write_deadline_, ec);
      const size_t take = std::min(b.size(), kRecordBytes - gather_.size());
      gather_.append(static_cast<const char*>(b.data()), take);
      if (gather_.size() == kRecordBytes) break;
    }
    ec = {};
    return gather_.empty() ? 0 : tls_->Write(gather_.data(), gather_.size(), write_deadline_, ec);
  }

  using ThrowingStreamOps::read_some;
  using ThrowingStreamOps::write_some;

 private:
  static constexpr size_t kRecordBytes = 16 * 1024;

  int fd_;
  net::DeadlineStream plain_;
  std::unique_ptr<TlsStream> tls_;
  net::Deadline read_deadline_ = net::kNoDeadline;
  net::Deadline write_deadline_ = net::kNoDeadline;
  std::string gather_;  // the writer's
};

}  // namespace platform::tls
