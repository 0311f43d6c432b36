// platform::net::ListInterfaces: the network interfaces of the machine with their index, name
// and hardware address (empty for interfaces without one, such as tunnels).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace platform::net {

struct NetInterface {
  int index = 0;
  std::string name;
  std::vector<uint8_t> hardware_addr;
};

// The interfaces in the order the kernel lists them; error is "" on success, else the cause.
std::vector<NetInterface> ListInterfaces(std::string& error);

}  // namespace platform::net
