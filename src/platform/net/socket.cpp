#include "platform/net/socket.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <utility>

#include "platform/net/authority.h"
#include "platform/net/name_lookup.h"
#include "platform/net/port.h"
#include "platform/net/shutdown_latch.h"

namespace platform::net {
namespace {

constexpr int kBacklog = 128;

// A failed step, of a kind that tells its cause: a connection the peer refused and a step the
// system does not permit (a port below 1024 without the privilege) are kRefused, one that timed
// out kTimeout, an address in use kAlreadyExists, an address that is none of this machine's
// kNotFound.
os::ErrorKind CauseKind(int err) {
  switch (err) {
    case ECONNREFUSED:
    case EACCES:
    case EPERM:
      return os::ErrorKind::kRefused;
    case ETIMEDOUT:
      return os::ErrorKind::kTimeout;
    case EADDRINUSE:
      return os::ErrorKind::kAlreadyExists;
    case EADDRNOTAVAIL:
      return os::ErrorKind::kNotFound;
    default:
      return os::ErrorKind::kOther;
  }
}

os::Error Cause(const char* step, int err) {
  return os::Error::New(CauseKind(err), std::string(step) + ": " + std::strerror(err));
}

Socket NewSocket(int family, os::Error& error) {
  Socket s(::socket(family, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
  if (!s.valid()) error = Cause("socket", errno);
  return s;
}

void SetNoDelay(int fd) {
  const int one = 1;
  setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
}

std::string FormatAddr(const sockaddr* sa) {
  char text[INET6_ADDRSTRLEN] = {};
  if (sa->sa_family == AF_INET) {
    const auto* in = reinterpret_cast<const sockaddr_in*>(sa);
    inet_ntop(AF_INET, &in->sin_addr, text, sizeof text);
    return JoinHostPort(text, std::to_string(ntohs(in->sin_port)));
  }
  if (sa->sa_family == AF_INET6) {
    const auto* in6 = reinterpret_cast<const sockaddr_in6*>(sa);
    // An IPv4 peer of a dual-stack listener shows as its IPv4 address.
    if (IN6_IS_ADDR_V4MAPPED(&in6->sin6_addr)) {
      inet_ntop(AF_INET, &in6->sin6_addr.s6_addr[12], text, sizeof text);
    } else {
      inet_ntop(AF_INET6, &in6->sin6_addr, text, sizeof text);
    }
    return JoinHostPort(text, std::to_string(ntohs(in6->sin6_port)));
  }
  return {};
}

// Binds and listens one socket; the failing step and its cause when it cannot.
os::Error BindListen(const sockaddr* sa, socklen_t len, bool dual_stack, Socket& out) {
  os::Error error;
  Socket s = NewSocket(sa->sa_family, error);
  if (error) return error;
  const int one = 1;
  setsockopt(s.fd(), SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  if (dual_stack) {
    const int zero = 0;
    setsockopt(s.fd(), IPPROTO_IPV6, IPV6_V6ONLY, &zero, sizeof zero);
  }
  if (::bind(s.fd(), sa, len) != 0) return Cause("bind", errno);
  if (::listen(s.fd(), kBacklog) != 0) return Cause("listen", errno);
  out = std::move(s);
  return {};
}

// Every local address: IPv6 and IPv4 on one dual-stack socket, or IPv4 alone on a host
// without IPv6.
os::Error ListenAny(uint16_t port, Socket& out) {
  sockaddr_in6 in6{};
  in6.sin6_family = AF_INET6;
  in6.sin6_addr = in6addr_any;
  in6.sin6_port = htons(port);
  if (BindListen(reinterpret_cast<sockaddr*>(&in6), sizeof in6, true, out).Ok()) return {};
  sockaddr_in in{};
  in.sin_family = AF_INET;
  in.sin_addr.s_addr = htonl(INADDR_ANY);
  in.sin_port = htons(port);
  return BindListen(reinterpret_cast<sockaddr*>(&in), sizeof in, false, out);
}

// Finishes a non-blocking connect on s: no error when connected, else the cause.
os::Error AwaitConnect(const Socket& s, Deadline deadline) {
  const int ready = WaitReady(s.fd(), POLLOUT, deadline);
  if (ready == 0) return os::Error::New(os::ErrorKind::kTimeout, "i/o timeout");
  if (ready < 0) return Cause("poll", errno);
  int err = 0;
  socklen_t len = sizeof err;
  if (getsockopt(s.fd(), SOL_SOCKET, SO_ERROR, &err, &len) != 0) err = errno;
  return err == 0 ? os::Error() : Cause("connect", err);
}

}  // namespace

Deadline DeadlineAfter(std::chrono::milliseconds timeout) {
  return timeout.count() > 0 ? Clock::now() + timeout : kNoDeadline;
}

int WaitReady(int fd, short events, Deadline deadline) {
  for (;;) {
    int wait_ms = -1;
    if (deadline != kNoDeadline) {
      const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
      if (left.count() <= 0) return 0;
      wait_ms = left.count() > 60'000 ? 60'000 : static_cast<int>(left.count());
    }
    pollfd p{fd, events, 0};
    const int rc = ::poll(&p, 1, wait_ms);
    if (rc > 0) return 1;
    if (rc < 0 && errno != EINTR) return -1;
  }
}

Socket::Socket(Socket&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}

Socket& Socket::operator=(Socket&& other) noexcept {
  if (this != &other) {
    Close();
    fd_ = std::exchange(other.fd_, -1);
  }
  return *this;
}

void Socket::Close() {
  if (fd_ >= 0) ::close(std::exchange(fd_, -1));
}

void Shutdown(int fd) { ::shutdown(fd, SHUT_RDWR); }

os::Error SplitHostPort(std::string_view addr, std::string& host, std::string& port) {
  Authority parsed;
  if (os::Error error = ParseAuthority(addr, parsed)) return error;
  if (parsed.port.empty())
    return os::Error::New(os::ErrorKind::kInvalidInput, "address " + std::string(addr) + ": missing port");
  host = std::move(parsed.host);
  port = std::move(parsed.port);
  return {};
}

std::string JoinHostPort(std::string_view host, std::string_view port) {
  std::string out;
  if (host.find(':') != std::string_view::npos) {
    out.append("[").append(host).append("]");
  } else {
    out.append(host);
  }
  return out.append(":").append(port);
}

os::Error Listen(const std::string& addr, Socket& out, const ListenScope& scope) {
  const std::string op = "listen tcp " + addr + ": ";
  std::string host, port;
  if (os::Error error = SplitHostPort(addr, host, port)) return error.Prefixed(op);
  uint16_t number = 0;
  if (os::Error error = ParsePort(port, true, number)) return error.Prefixed(op);
  if (os::Error refusal = scope.Refusal(number)) return refusal.Prefixed(op);
  if (host.empty()) return ListenAny(number, out).Prefixed(op);
  AddrInfoList list;
  if (os::Error error = LookUp(host, std::to_string(number), AI_PASSIVE, nullptr, list))
    return error.Prefixed(op);
  os::Error error;
  for (const addrinfo* ai = list.get(); ai != nullptr; ai = ai->ai_next) {
    error = BindListen(ai->ai_addr, ai->ai_addrlen, false, out);
    if (!error) return {};
  }
  return error.Prefixed(op);
}

AcceptStatus Accept(const Socket& listener, Socket& out, std::string& remote, os::Error& error) {
  for (;;) {
    if (WaitReady(listener.fd(), POLLIN, kNoDeadline) < 0) {
      error = Cause("accept", errno);
      return AcceptStatus::kFailed;
    }
    sockaddr_storage peer{};
    socklen_t len = sizeof peer;
    const int fd =
        ::accept4(listener.fd(), reinterpret_cast<sockaddr*>(&peer), &len, SOCK_CLOEXEC | SOCK_NONBLOCK);
    if (fd >= 0) {
      out = Socket(fd);
      SetNoDelay(fd);
      remote = FormatAddr(reinterpret_cast<const sockaddr*>(&peer));
      return AcceptStatus::kAccepted;
    }
    switch (errno) {
      case EAGAIN:  // another waiter took it, or the peer went away before we looked
      case EINTR:
      case ECONNABORTED:
      case EPROTO:
        continue;
      case EINVAL:  // the listener was shut down
        return AcceptStatus::kClosed;
      case EMFILE:
      case ENFILE:
      case ENOBUFS:
      case ENOMEM:
        error = Cause("accept", errno);
        return AcceptStatus::kRetry;
      default:
        error = Cause("accept", errno);
        return AcceptStatus::kFailed;
    }
  }
}

os::Error Connect(const std::string& host, const std::string& port, Deadline deadline, Socket& out,
                  PeerScope scope, ShutdownLatch* latch) {
  const std::string op = "dial tcp " + JoinHostPort(host, port) + ": ";
  uint16_t number = 0;
  if (os::Error error = ParsePort(port, false, number)) return error.Prefixed(op);
  AddrInfoList list;
  if (os::Error error = LookUp(host, std::to_string(number), 0, latch, list)) return error.Prefixed(op);
  os::Error error;
  for (const addrinfo* ai = list.get(); ai != nullptr; ai = ai->ai_next) {
    if (scope == PeerScope::kOtherHostsOnly && IsLocalAddress(ai->ai_addr)) {
      error = os::Error::New(os::ErrorKind::kRefused,
                             "refused: " + FormatAddr(ai->ai_addr) + " is an address of this machine");
      continue;
    }
    error = os::Error();
    Socket s = NewSocket(ai->ai_family, error);
    if (error) continue;
    if (latch != nullptr) latch->Attach(s.fd());
    if (::connect(s.fd(), ai->ai_addr, ai->ai_addrlen) != 0) {
      error = errno == EINPROGRESS ? AwaitConnect(s, deadline) : Cause("connect", errno);
    }
    if (latch != nullptr) {
      latch->Detach();  // before s can be closed
      if (latch->Tripped()) return os::Error::New(os::ErrorKind::kCancelled, op + "operation was canceled");
    }
    if (error) {
      if (Clock::now() >= deadline) break;
      continue;
    }
    SetNoDelay(s.fd());
    out = std::move(s);
    return {};
  }
  return error.Prefixed(op);
}

std::string LocalAddr(int fd) {
  sockaddr_storage ss{};
  socklen_t len = sizeof ss;
  if (getsockname(fd, reinterpret_cast<sockaddr*>(&ss), &len) != 0) return {};
  return FormatAddr(reinterpret_cast<const sockaddr*>(&ss));
}

std::string RemoteAddr(int fd) {
  sockaddr_storage ss{};
  socklen_t len = sizeof ss;
  if (getpeername(fd, reinterpret_cast<sockaddr*>(&ss), &len) != 0) return {};
  return FormatAddr(reinterpret_cast<const sockaddr*>(&ss));
}

uint16_t LocalPort(int fd) {
  sockaddr_storage ss{};
  socklen_t len = sizeof ss;
  if (getsockname(fd, reinterpret_cast<sockaddr*>(&ss), &len) != 0) return 0;
  if (ss.ss_family == AF_INET) return ntohs(reinterpret_cast<const sockaddr_in*>(&ss)->sin_port);
  if (ss.ss_family == AF_INET6) return ntohs(reinterpret_cast<const sockaddr_in6*>(&ss)->sin6_port);
  return 0;
}

}  // namespace platform::net
