#include "platform/net/local_address.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <optional>

#include "platform/net/name_lookup.h"

namespace platform::net {
namespace {

// One address in a comparable form: 4 bytes for IPv4 (IPv4-mapped IPv6 included), else 16.
struct IpBytes {
  std::array<unsigned char, 16> b{};
  size_t len = 0;
  bool operator==(const IpBytes& o) const {
    return len == o.len && std::equal(b.begin(), b.begin() + len, o.b.begin());
  }
};

std::optional<IpBytes> BytesOf(const sockaddr* sa) {
  if (sa == nullptr) return std::nullopt;
  IpBytes ip;
  if (sa->sa_family == AF_INET) {
    std::memcpy(ip.b.data(), &reinterpret_cast<const sockaddr_in*>(sa)->sin_addr, 4);
    ip.len = 4;
    return ip;
  }
  if (sa->sa_family != AF_INET6) return std::nullopt;
  const in6_addr& a6 = reinterpret_cast<const sockaddr_in6*>(sa)->sin6_addr;
  if (IN6_IS_ADDR_V4MAPPED(&a6)) {
    std::memcpy(ip.b.data(), a6.s6_addr + 12, 4);
    ip.len = 4;
  } else {
    std::memcpy(ip.b.data(), a6.s6_addr, 16);
    ip.len = 16;
  }
  return ip;
}

bool IsLoopbackOrUnspecified(const IpBytes& ip) {
  if (ip.len == 4) return ip.b[0] == 127 || ip.b[0] == 0;
  static constexpr std::array<unsigned char, 16> kZero{};
  std::array<unsigned char, 16> loopback{};
  loopback[15] = 1;
  return ip.b == kZero || ip.b == loopback;
}

bool IsOwnAddress(const IpBytes& ip) {
  ifaddrs* list = nullptr;
  if (getifaddrs(&list) != 0) return false;
  bool own = false;
  for (const ifaddrs* a = list; a != nullptr && !own; a = a->ifa_next) {
    const std::optional<IpBytes> mine = BytesOf(a->ifa_addr);
    own = mine && *mine == ip;
  }
  freeifaddrs(list);
  return own;
}

}  // namespace

bool IsInterfaceAddress(const sockaddr* sa) {
  const std::optional<IpBytes> ip = BytesOf(sa);
  return ip && IsOwnAddress(*ip);
}

bool IsLocalAddress(const sockaddr* sa) {
  const std::optional<IpBytes> ip = BytesOf(sa);
  return ip && (IsLoopbackOrUnspecified(*ip) || IsOwnAddress(*ip));
}

LocalHostAnswer IsLocalHost(const std::string& host, std::chrono::milliseconds timeout) {
  if (host.empty()) return {true, {}};
  AddrInfoList list;
  if (const os::Error error = LookUpWithin(host, "0", 0, timeout, list)) return {false, error};
  LocalHostAnswer answer;
  for (const addrinfo* ai = list.get(); ai != nullptr && !answer.local; ai = ai->ai_next) {
    answer.local = IsLocalAddress(ai->ai_addr);
  }
  return answer;
}

}  // namespace platform::net
