#include "platform/net/peer_addr.h"

#include <arpa/inet.h>
#include <netinet/in.h>

#include "platform/net/socket.h"

namespace platform::net {

std::string PeerHost(std::string_view remote) {
  std::string host, port;
  if (!SplitHostPort(remote, host, port).empty()) return std::string(remote);
  return host;
}

bool IsOperatorHost(std::string_view host) {
  const std::string text(host);
  in_addr v4{};
  if (inet_pton(AF_INET, text.c_str(), &v4) == 1) return ntohl(v4.s_addr) == INADDR_LOOPBACK;
  in6_addr v6{};
  if (inet_pton(AF_INET6, text.c_str(), &v6) != 1) return false;
  if (IN6_IS_ADDR_LOOPBACK(&v6)) return true;
  return IN6_IS_ADDR_V4MAPPED(&v6) && v6.s6_addr[12] == 127 && v6.s6_addr[13] == 0 && v6.s6_addr[14] == 0 &&
         v6.s6_addr[15] == 1;
}

}  // namespace platform::net
