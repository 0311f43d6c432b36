#include "platform/tls/tls_stream.h"

#include <arpa/inet.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>
#include <poll.h>

#include <boost/asio/error.hpp>
#include <cerrno>
#include <climits>

#include "platform/tls/client_context.h"
#include "platform/tls/socket_bio.h"
#include "platform/tls/tls_error.h"

namespace platform::tls {
namespace {

bool IsIpAddress(const std::string& host) {
  unsigned char buf[16];
  return inet_pton(AF_INET, host.c_str(), buf) == 1 || inet_pton(AF_INET6, host.c_str(), buf) == 1;
}

int Clamp(size_t size) { return size > INT_MAX ? INT_MAX : static_cast<int>(size); }

}  // namespace

TlsStream::TlsStream(int fd) : fd_(fd), ssl_(nullptr, &SSL_free) {}

TlsStream::~TlsStream() {
  std::lock_guard lock(mu_);
  if (ssl_ && ready_ && !failed_) {
    ERR_clear_error();
    SSL_shutdown(ssl_.get());  // once, without waiting: the connection is going either way
    ERR_clear_error();
  }
}

template <class Op>
TlsStream::Outcome TlsStream::Drive(Op op, net::Deadline deadline, boost::system::error_code& ec) {
  for (;;) {
    Outcome o;
    {
      std::lock_guard lock(mu_);
      ERR_clear_error();
      errno = 0;
      o.rc = op(ssl_.get());
      if (o.rc > 0) {
        ec = {};
        return o;
      }
      o.ssl_error = SSL_get_error(ssl_.get(), o.rc);
      o.sys_errno = errno;
      o.lib_error = ERR_peek_error();
      ERR_clear_error();
      if (o.ssl_error == SSL_ERROR_SSL || o.ssl_error == SSL_ERROR_SYSCALL) failed_ = true;
    }
    short events = 0;
    if (o.ssl_error == SSL_ERROR_WANT_READ) events = POLLIN;
    if (o.ssl_error == SSL_ERROR_WANT_WRITE) events = POLLOUT;
    if (events == 0) {
      ec = ErrorOf(o);
      return o;
    }
    const int ready = net::WaitReady(fd_, events, deadline);
    if (ready <= 0) {
      ec = ready == 0 ? boost::system::error_code(boost::asio::error::timed_out)
                      : boost::system::error_code(errno, boost::system::system_category());
      return o;
    }
  }
}

boost::system::error_code TlsStream::ErrorOf(const Outcome& o) const {
  switch (o.ssl_error) {
    case SSL_ERROR_ZERO_RETURN:
      return boost::asio::error::eof;
    case SSL_ERROR_SYSCALL:
      if (o.sys_errno != 0) return {o.sys_errno, boost::system::system_category()};
      return StreamTruncated();
    default:
      if (ERR_GET_REASON(o.lib_error) == SSL_R_UNEXPECTED_EOF_WHILE_READING) return StreamTruncated();
      if (o.lib_error != 0) return {static_cast<int>(o.lib_error), Category()};
      return boost::asio::error::fault;
  }
}

os::Error TlsStream::Handshake(const std::string& host, net::Deadline deadline) {
  SSL_CTX* ctx = nullptr;
  if (os::Error error = ClientContext(ctx)) return error;
  {
    std::lock_guard lock(mu_);
    ERR_clear_error();
    ssl_.reset(SSL_new(ctx));
    BIO* bio = ssl_ ? NewSocketBio(fd_) : nullptr;
    if (bio == nullptr) return os::Error::New("tls: " + LastErrorText());
    SSL_set_bio(ssl_.get(), bio, bio);  // the SSL owns the BIO from here
    bool named;
    if (IsIpAddress(host)) {
      named = X509_VERIFY_PARAM_set1_ip_asc(SSL_get0_param(ssl_.get()), host.c_str()) == 1;
    } else {
      SSL_set_hostflags(ssl_.get(), X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS);
      named = SSL_set_tlsext_host_name(ssl_.get(), host.c_str()) == 1 && SSL_set1_host(ssl_.get(), host.c_str()) == 1;
    }
    if (!named)
      return os::Error::New(os::ErrorKind::kInvalidInput,
                            "tls: invalid host name \"" + host + "\": " + LastErrorText());
    SSL_set_connect_state(ssl_.get());
  }
  boost::system::error_code ec;
  const Outcome o = Drive([](SSL* s) { return SSL_do_handshake(s); }, deadline, ec);
  if (!ec) {
    ready_ = true;
    return {};
  }
  {
    std::lock_guard lock(mu_);
    failed_ = true;
  }
  if (ec == boost::asio::error::timed_out)
    return os::Error::New(os::ErrorKind::kTimeout, "tls: handshake: i/o timeout");
  if (o.ssl_error == SSL_ERROR_SSL && ERR_GET_REASON(o.lib_error) == SSL_R_CERTIFICATE_VERIFY_FAILED) {
    return os::Error::New(os::ErrorKind::kRefused,
                          std::string("tls: certificate verify failed: ") +
                              X509_verify_cert_error_string(SSL_get_verify_result(ssl_.get())));
  }
  if (ec == StreamTruncated())
    return os::Error::New(os::ErrorKind::kEndOfStream, "tls: handshake: connection closed by peer");
  return os::Error::New("tls: " +
                        (ec.category() == Category() ? ec.message() : "handshake: " + ec.message()));
}

size_t TlsStream::Read(void* data, size_t size, net::Deadline deadline, boost::system::error_code& ec) {
  const Outcome o = Drive([&](SSL* s) { return SSL_read(s, data, Clamp(size)); }, deadline, ec);
  return ec ? 0 : static_cast<size_t>(o.rc);
}

size_t TlsStream::Write(const void* data, size_t size, net::Deadline deadline, boost::system::error_code& ec) {
  const Outcome o = Drive([&](SSL* s) { return SSL_write(s, data, Clamp(size)); }, deadline, ec);
  return ec ? 0 : static_cast<size_t>(o.rc);
}

}  // namespace platform::tls
