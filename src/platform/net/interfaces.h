// platform::net::ListInterfaces: the network interfaces of the machine with their index, name
// and hardware address (empty for interfaces without one, such as tunnels).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/os/error.h"

namespace platform::net {

struct NetInterface {
  int index = 0;
  std::string name;
  std::vector<uint8_t> hardware_addr;
};

// The interfaces in the order the kernel lists them, or the cause when they cannot be listed.
os::Error ListInterfaces(std::vector<NetInterface>& out);

}  // namespace platform::net
