// platform::net peer addresses: the host part of a "host:port" peer text, and whether a host is
// a loopback address (127.0.0.0/8, ::1, or an IPv4-mapped loopback), for limits kept per peer.
#pragma once

#include <string>
#include <string_view>

namespace platform::net {

// The host of "host:port" or "[v6]:port"; the text itself when it has no port.
std::string PeerHost(std::string_view remote);

// True for a numeric loopback address; names are not resolved.
bool IsLoopbackHost(std::string_view host);

}  // namespace platform::net
