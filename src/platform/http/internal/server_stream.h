// ServerStream: the stream of one server connection (Beast's SyncReadStream and SyncWriteStream)
// over a DeadlineStream it owns. Reads pass through with their deadline.
//
// Replies must be taken at a minimum rate: in every reply_rate_window of time spent waiting to
// write, the client must take at least min_reply_rate bytes per second of that window, or the
// waiting write fails with boost::asio::error::timed_out and the connection is cut. What the
// client took is what left the socket's send queue (written minus still unacknowledged), not
// what the socket accepted, so a steady reader on a thin link is judged by its own pace whatever
// the sizes of the socket buffers, while a client that stops reading (a pipeliner that never
// reads its replies, say) is cut after one window of stalled writes; closing the socket then
// resets the connection. Time spent outside writes (a handler working) does not count. The
// write deadline bounds each write besides.
#pragma once

#include <algorithm>
#include <boost/asio/error.hpp>
#include <boost/system/error_code.hpp>
#include <cstddef>
#include <cstdint>

#include "platform/http/server_options.h"
#include "platform/net/deadline_stream.h"
#include "platform/net/throwing_stream_ops.h"

namespace platform::http::internal {

class ServerStream : public net::ThrowingStreamOps<ServerStream> {
 public:
  ServerStream(int fd, const ServerOptions& options);

  void SetReadDeadline(net::Deadline d) { inner_.SetReadDeadline(d); }
  void SetWriteDeadline(net::Deadline d) { write_deadline_ = d; }

  template <class MutableBufferSequence>
  size_t read_some(const MutableBufferSequence& buffers, boost::system::error_code& ec) {
    return inner_.read_some(buffers, ec);
  }

  template <class ConstBufferSequence>
  size_t write_some(const ConstBufferSequence& buffers, boost::system::error_code& ec) {
    for (;;) {
      const net::Deadline start = net::Clock::now();
      inner_.SetWriteDeadline(std::min(write_deadline_, WindowEnd(start)));
      const size_t n = inner_.write_some(buffers, ec);
      written_ += n;
      const net::Deadline end = net::Clock::now();
      const bool kept = KeepsRate(end - start);
      // A window that ended in the wait but had its bytes taken starts the next one.
      if (ec == boost::asio::error::timed_out && kept && end < write_deadline_) continue;
      if (!kept) Cut(ec);
      return n;
    }
  }

  using ThrowingStreamOps::read_some;
  using ThrowingStreamOps::write_some;

 private:
  bool RateLimited() const;
  // When the current rate window ends if a wait starting at start lasts to it.
  net::Deadline WindowEnd(net::Deadline start) const;
  // Counts time waited into the current window; at its end, false when the client took less
  // than the window's bytes.
  bool KeepsRate(net::Clock::duration waited);
  // Bytes written that have left the send queue.
  uint64_t Taken() const;
  // Fails the write and makes closing the socket reset the connection: what the client did not
  // take is dropped at once instead of waiting in the send queue after the close.
  void Cut(boost::system::error_code& ec);

  const int fd_;
  const ServerOptions& options_;
  net::DeadlineStream inner_;
  net::Deadline write_deadline_ = net::kNoDeadline;
  uint64_t written_ = 0;
  net::Clock::duration window_waited_{};
  uint64_t taken_at_window_start_ = 0;
};

}  // namespace platform::http::internal
