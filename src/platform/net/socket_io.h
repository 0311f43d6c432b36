// platform::net::ReadSome / WriteAll: reads and writes on the sockets of socket.h that wait as
// long as it takes (no deadline); a socket shut down from another thread ends the wait.
// Errors (empty on success): "EOF" of kind kEndOfStream when the peer closed or the socket was
// shut down, else "read: <cause>" or "write: <cause>" (of kind kTimeout when a stalled write
// gave up). Writes never raise SIGPIPE.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "platform/os/error.h"

namespace platform::net {

// One read of what has arrived, at most buf.size() bytes; n > 0 on success.
os::Error ReadSome(int fd, std::span<uint8_t> buf, size_t& n);

// Writes every byte of data unless a failure stops it; n counts the bytes written before that.
os::Error WriteAll(int fd, std::span<const uint8_t> data, size_t& n);

// As WriteAll, but gives up with a time-out error once the socket has taken no byte for stall
// (zero or less: no bound): a peer that stops reading does not hold the writer for ever.
os::Error WriteAllUnlessStalled(int fd, std::span<const uint8_t> data, std::chrono::milliseconds stall,
                                size_t& n);

// Writes what the socket takes now, without waiting; n counts the bytes written. A full socket
// is no failure: n is then less than data.size().
os::Error WriteAvailable(int fd, std::span<const uint8_t> data, size_t& n);

// The same as WriteAll for several buffers written back to back, as few gathered writes as the system
// allows (each takes up to 64 buffers).
os::Error WriteAllGathered(int fd, std::span<const std::span<const uint8_t>> parts, size_t& n);

}  // namespace platform::net
