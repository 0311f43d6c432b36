#include "platform/net/peer_addr.h"

#include <arpa/inet.h>
#include <netinet/in.h>

#include <cstring>

#include "platform/net/local_address.h"
#include "platform/net/socket.h"

namespace platform::net {

std::string PeerHost(std::string_view remote) {
  std::string host, port;
  if (SplitHostPort(remote, host, port)) return std::string(remote);
  return host;
}

bool IsOperatorHost(std::string_view host) {
  const std::string text(host);
  sockaddr_in v4{};
  v4.sin_family = AF_INET;
  if (inet_pton(AF_INET, text.c_str(), &v4.sin_addr) == 1) {
    return ntohl(v4.sin_addr.s_addr) == INADDR_LOOPBACK || IsInterfaceAddress(reinterpret_cast<sockaddr*>(&v4));
  }
  sockaddr_in6 v6{};
  v6.sin6_family = AF_INET6;
  if (inet_pton(AF_INET6, text.c_str(), &v6.sin6_addr) != 1) return false;
  const in6_addr& a = v6.sin6_addr;
  if (IN6_IS_ADDR_LOOPBACK(&a)) return true;
  if (IN6_IS_ADDR_V4MAPPED(&a)) {
    // The IPv4 address a dual-stack listener sees in its mapped form.
    std::memcpy(&v4.sin_addr, a.s6_addr + 12, 4);
    return ntohl(v4.sin_addr.s_addr) == INADDR_LOOPBACK || IsInterfaceAddress(reinterpret_cast<sockaddr*>(&v4));
  }
  return IsInterfaceAddress(reinterpret_cast<sockaddr*>(&v6));
}

}  // namespace platform::net
