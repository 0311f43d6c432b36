// platform::net peer addresses: the host part of a "host:port" peer text, and whether a host is
// the address a local operator's clients connect from, for limits kept per peer.
#pragma once

#include <string>
#include <string_view>

namespace platform::net {

// The host of "host:port" or "[v6]:port"; the text itself when it has no port.
std::string PeerHost(std::string_view remote);

// True for 127.0.0.1, ::1 and ::ffff:127.0.0.1, the addresses a client on the device connects
// from unless it chooses another, and for the addresses of the machine's own interfaces (a
// client on the device that connects to the device's LAN address comes from it; the kernel
// takes no packet from outside with such a source). The rest of 127.0.0.0/8 is any peer's to
// bind, so it is not the operator's. Names are not resolved.
bool IsOperatorHost(std::string_view host);

}  // namespace platform::net
