#include "platform/tls/socket_stream.h"

namespace platform::tls {

os::Error SocketStream::StartTls(const std::string& host, net::Deadline deadline) {
  tls_ = std::make_unique<TlsStream>(fd_);
  return tls_->Handshake(host, deadline);
}

}  // namespace platform::tls
