#include "platform/net/interfaces.h"

#include <ifaddrs.h>
#include <linux/if_packet.h>
#include <net/if.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstring>

namespace platform::net {

os::Error ListInterfaces(std::vector<NetInterface>& out) {
  out.clear();
  ifaddrs* list = nullptr;
  if (getifaddrs(&list) != 0) return os::Error::New(std::string("route ip+net: ") + std::strerror(errno));
  // One entry per interface: the AF_PACKET address carries the index and the hardware address.
  for (ifaddrs* a = list; a != nullptr; a = a->ifa_next) {
    if (a->ifa_addr == nullptr || a->ifa_addr->sa_family != AF_PACKET) continue;
    const auto* ll = reinterpret_cast<const sockaddr_ll*>(a->ifa_addr);
    NetInterface ni;
    ni.index = ll->sll_ifindex;
    ni.name = a->ifa_name ? a->ifa_name : "";
    const size_t n = std::min<size_t>(ll->sll_halen, sizeof ll->sll_addr);
    ni.hardware_addr.assign(ll->sll_addr, ll->sll_addr + n);
    out.push_back(std::move(ni));
  }
  freeifaddrs(list);
  return {};
}

}  // namespace platform::net
