// platform::tls::TlsStream: the client end of one TLS connection on a connected, non-blocking
// socket that it does not own.
//
// Handshake sends the host name as SNI (not for an IP address, which TLS does not carry), has
// the peer's chain verified against the trust store of ClientContext and checks that the
// certificate names the host (a DNS name in its subject alternative names, or the IP address);
// nothing of the caller's is sent before it succeeds. Its errors read "tls: <OpenSSL's reason>",
// a refused certificate "tls: certificate verify failed: <why>" (of kind kRefused), and a peer
// that does not finish in time "tls: handshake: i/o timeout" (kTimeout).
//
// Read and Write wait for the socket with poll() up to their deadline, like
// net::DeadlineStream, and may run at the same time on two threads (one reader, one writer):
// OpenSSL's object is touched under a lock that is never held while waiting. A socket shut down
// from another thread ends a waiting call. A peer that closes without TLS's close_notify ends a
// read with StreamTruncated(), not with the end of the stream, so a reply cut short is never
// taken for a whole one.
#pragma once

#include <boost/system/error_code.hpp>
#include <cstddef>
#include <memory>
#include <mutex>
#include <string>

#include "platform/net/socket.h"

struct ssl_st;

namespace platform::tls {

class TlsStream {
 public:
  explicit TlsStream(int fd);
  ~TlsStream();  // sends close_notify when it can do so at once
  TlsStream(const TlsStream&) = delete;
  TlsStream& operator=(const TlsStream&) = delete;

  os::Error Handshake(const std::string& host, net::Deadline deadline);

  // Bytes moved, > 0 on success; 0 with ec set on failure (boost::asio::error::eof after the
  // peer's close_notify).
  size_t Read(void* data, size_t size, net::Deadline deadline, boost::system::error_code& ec);
  size_t Write(const void* data, size_t size, net::Deadline deadline, boost::system::error_code& ec);

 private:
  struct Outcome {
    int rc = 0;         // the call's return value
    int ssl_error = 0;  // SSL_get_error when rc <= 0
    int sys_errno = 0;
    unsigned long lib_error = 0;  // the oldest queued OpenSSL error
  };
  template <class Op>
  Outcome Drive(Op op, net::Deadline deadline, boost::system::error_code& ec);
  boost::system::error_code ErrorOf(const Outcome& o) const;

  const int fd_;
  std::mutex mu_;  // guards ssl_ and failed_
  std::unique_ptr<ssl_st, void (*)(ssl_st*)> ssl_;
  bool failed_ = false;  // a fatal error: no close_notify may follow
  bool ready_ = false;   // the handshake succeeded
};

}  // namespace platform::tls
