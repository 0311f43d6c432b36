// platform::net: whether a host name or address stands for this machine, for callers that must
// keep a connection target off the host's own services.
//
// IsLocalAddress answers the same for one resolved address, and PeerScope lets a connecting
// call refuse such addresses where it connects, so that no later lookup, redirect or expanded
// placeholder can lead it back to this machine.
//
// IsLocalHost resolves host with getaddrinfo (as the connecting code does, so "localhost",
// "127.1", "0x7f.1", "[::1]" and names of /etc/hosts read alike) and answers true when any of its
// addresses is a loopback address (127.0.0.0/8, ::1), an unspecified one (0.0.0.0/8, ::), the
// IPv4-mapped form of either, or an address of one of the machine's interfaces. An empty host is
// the unspecified address. A name is looked up as LookUpWithin does (name_lookup.h): the caller
// waits at most timeout, and the lookups under way are bounded.
#pragma once

#include <chrono>
#include <string>

#include "platform/os/error.h"

struct sockaddr;

namespace platform::net {

// Which peers an outgoing connection may reach.
enum class PeerScope {
  kAny,
  kOtherHostsOnly,  // never an address of this machine (a target chosen from outside)
};

bool IsLocalAddress(const sockaddr* sa);
// True when sa is an address of one of the machine's interfaces (127.0.0.1 included, the rest of
// the loopback and unspecified ranges not).
bool IsInterfaceAddress(const sockaddr* sa);

struct LocalHostAnswer {
  bool local = false;
  os::Error error;  // none when the host was resolved; else why not (the answer is then unknown)
};

LocalHostAnswer IsLocalHost(const std::string& host, std::chrono::milliseconds timeout);

}  // namespace platform::net
