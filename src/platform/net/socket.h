// platform::net: TCP sockets as owned descriptors.
//
// Every descriptor is opened close-on-exec and non-blocking; a thread that waits does so with
// poll() against a deadline, so another thread can wake it by shutting the socket down. A socket
// is closed only by the thread that owns it (the Socket value); other threads only call Shutdown.
// Errors (os::Error, empty on success) read "<op> <addr>: <cause>"; their kinds: kInvalidInput
// for an address or port that does not read, kOutOfRange for a port number beyond its range,
// kRefused for what a scope refuses, for a connection the peer refused and for a bind the system
// does not permit, kAlreadyExists for an address in use, kTimeout, kCancelled for an attempt a
// latch aborted, kNotFound for a name without an address and for an address that is none of
// this machine's.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

#include "platform/net/listen_scope.h"
#include "platform/net/local_address.h"
#include "platform/os/error.h"

namespace platform::net {

class ShutdownLatch;

using Clock = std::chrono::steady_clock;
using Deadline = Clock::time_point;
inline constexpr Deadline kNoDeadline = Deadline::max();

// now + timeout; a timeout of zero or less means no deadline.
Deadline DeadlineAfter(std::chrono::milliseconds timeout);

// Waits until fd is ready for events (POLLIN / POLLOUT) or the deadline passes. Returns 1 when
// ready (also on hang-up or error, which the next call on fd reports), 0 on time-out, -1 on a
// poll failure (errno set).
int WaitReady(int fd, short events, Deadline deadline);

class Socket {
 public:
  Socket() = default;
  explicit Socket(int fd) : fd_(fd) {}
  Socket(Socket&& other) noexcept;
  Socket& operator=(Socket&& other) noexcept;
  Socket(const Socket&) = delete;
  Socket& operator=(const Socket&) = delete;
  ~Socket() { Close(); }

  int fd() const { return fd_; }
  bool valid() const { return fd_ >= 0; }
  void Close();
  // Gives up ownership: the descriptor is returned and no longer closed by this value.
  int Release() { return std::exchange(fd_, -1); }

 private:
  int fd_ = -1;
};

// Shuts fd down both ways: blocked and later reads see the end of the stream, writes fail, a
// listener's waiting accept wakes. The descriptor stays open for its owner to close.
void Shutdown(int fd);

// Splits "host:port", ":port" or "[v6]:port" (read by ParseAuthority, authority.h; the port
// is required).
os::Error SplitHostPort(std::string_view addr, std::string& host, std::string& port);
// "host:port", with brackets around an IPv6 host.
std::string JoinHostPort(std::string_view host, std::string_view port);

// Binds and listens on addr ("host:port"; an empty host is every local address, port 0 an
// ephemeral port), with SO_REUSEADDR so the port can be bound again right after a close. The
// port is read by ParsePort (port.h): a number out of range or a name is refused; a port that
// scope does not allow is refused before any socket is made (listen_scope.h).
os::Error Listen(const std::string& addr, Socket& out, const ListenScope& scope = {});

enum class AcceptStatus {
  kAccepted,
  kRetry,   // a passing failure (connection aborted, out of descriptors); try again later
  kClosed,  // the listener was shut down
  kFailed,  // the listener cannot accept any more
};
// Waits for one connection on listener. The new socket has TCP_NODELAY set; remote is its
// peer address ("host:port").
AcceptStatus Accept(const Socket& listener, Socket& out, std::string& remote, os::Error& error);

// Connects to host:port (port read by ParsePort, 0 refused), trying each resolved address until
// one answers or the deadline passes. Name resolution itself is not bounded by the deadline. With
// a latch, the name lookup (name_lookup.h) and each socket being connected are attached to it, so
// that another thread can abort the attempt with Trip; an aborted attempt fails with "operation
// was canceled" and tries no further address. With PeerScope::kOtherHostsOnly an address of this
// machine (local_address.h) is not connected to: "refused: <addr> is an address of this machine".
os::Error Connect(const std::string& host, const std::string& port, Deadline deadline, Socket& out,
                  PeerScope scope, ShutdownLatch* latch = nullptr);

// The local address of a bound socket ("host:port") and its port.
std::string LocalAddr(int fd);
uint16_t LocalPort(int fd);

// The connected peer of fd as "host:port"; empty when it cannot be told.
std::string RemoteAddr(int fd);

}  // namespace platform::net
