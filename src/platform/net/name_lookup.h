// platform::net::LookUp: name resolution that a waiting thread can give up on.
//
// getaddrinfo cannot be interrupted: a resolver that never answers holds its caller for the
// resolver's whole time-out (15 s and more). So a name that is not a numeric address is looked
// up on a small thread of its own, and the caller waits for the answer until it comes or the
// latch (when given) trips, or the time limit of LookUpWithin passes; a tripped wait fails with
// "operation was canceled" (kCancelled) at once, one past its limit with "timed out" (kTimeout),
// and the abandoned lookup ends on its own thread and frees what it found. A numeric address is
// resolved in place. At most kMaxPendingLookUps run at once in the process; one more fails
// with "too many name lookups in progress" (kRefused) instead of starting a thread. A name
// without an address fails with kNotFound.
#pragma once

#include <netdb.h>

#include <chrono>
#include <memory>
#include <string>

#include "platform/os/error.h"

namespace platform::net {

class ShutdownLatch;

inline constexpr int kMaxPendingLookUps = 16;

struct AddrInfoFree {
  void operator()(addrinfo* p) const { freeaddrinfo(p); }
};
using AddrInfoList = std::unique_ptr<addrinfo, AddrInfoFree>;

// The addresses of host:port (SOCK_STREAM, any family, flags as for getaddrinfo), or the error
// "lookup <host>: <cause>".
os::Error LookUp(const std::string& host, const std::string& port, int flags, ShutdownLatch* latch,
                 AddrInfoList& out);
// The same for a caller that waits at most limit (always on a lookup thread for a name).
os::Error LookUpWithin(const std::string& host, const std::string& port, int flags,
                       std::chrono::milliseconds limit, AddrInfoList& out);

}  // namespace platform::net
