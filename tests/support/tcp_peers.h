// Peers for the tests that speak TCP, all on 127.0.0.1: a blocking client and a listener whose
// waits give up after a hang guard, a free port that no other running test process is handed,
// a check that something accepts on a port, the connections a listener has not accepted yet and
// the bytes a server has not read yet (from /proc/net/tcp), a reader thread that collects a stream, and a check
// that a stream is made of whole, unmixed runs of one byte each (what concurrent writers must
// produce).
#pragma once

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>

namespace tcptest {

inline constexpr int kHangGuardMs = 20000;

inline sockaddr_in Loopback(uint16_t port) {
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(port);
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return addr;
}

inline uint16_t PortOf(int fd) {
  sockaddr_in addr{};
  socklen_t len = sizeof addr;
  getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  return ntohs(addr.sin_port);
}

// Waits until fd is readable; false after the hang guard.
inline bool WaitReadable(int fd, int ms = kHangGuardMs) {
  pollfd p{fd, POLLIN, 0};
  return ::poll(&p, 1, ms) == 1;
}

// One end of a TCP connection that the test drives byte by byte.
class Peer {
 public:
  explicit Peer(int fd = -1) : fd_(fd) {}
  ~Peer() { Close(); }
  Peer(const Peer&) = delete;
  Peer& operator=(const Peer&) = delete;

  // Connects to 127.0.0.1:port; a receive buffer size > 0 is set before connecting.
  static int Dial(uint16_t port, int rcvbuf = 0) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (rcvbuf > 0) setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &rcvbuf, sizeof rcvbuf);
    const sockaddr_in addr = Loopback(port);
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0) {
      ::close(fd);
      return -1;
    }
    return fd;
  }

  // Connects to 127.0.0.1:port from the loopback address source ("127.0.0.9"): a peer address
  // of its own, for limits a server keeps per peer.
  static int DialFrom(uint16_t port, const std::string& source) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in from{};
    from.sin_family = AF_INET;
    inet_pton(AF_INET, source.c_str(), &from.sin_addr);
    const sockaddr_in addr = Loopback(port);
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&from), sizeof from) != 0 ||
        ::connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0) {
      ::close(fd);
      return -1;
    }
    return fd;
  }

  // Dial, tried again every 20 ms until it connects or the hang guard passes: for a server that
  // begins listening on its own thread some time after it was configured.
  static int DialWhenListening(uint16_t port, int ms = kHangGuardMs) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    for (;;) {
      const int fd = Dial(port);
      if (fd >= 0 || std::chrono::steady_clock::now() >= until) return fd;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  }

  int fd() const { return fd_; }
  bool valid() const { return fd_ >= 0; }
  void Close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

  bool Send(const std::string& bytes) {
    return ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(bytes.size());
  }

  // Reads exactly n bytes; fewer when the stream ends or the hang guard passes.
  std::string ReadN(size_t n) {
    std::string out;
    char buf[65536];
    while (out.size() < n && WaitReadable(fd_)) {
      const ssize_t got = ::recv(fd_, buf, std::min(sizeof buf, n - out.size()), 0);
      if (got <= 0) break;
      out.append(buf, static_cast<size_t>(got));
    }
    return out;
  }

  // True when the peer closed (end of stream) before the hang guard; bytes before it are skipped.
  bool SeesEnd() {
    char buf[4096];
    while (WaitReadable(fd_)) {
      const ssize_t got = ::recv(fd_, buf, sizeof buf, 0);
      if (got == 0) return true;
      if (got < 0) return errno == ECONNRESET;
    }
    return false;
  }

 private:
  int fd_;
};

// Everything a peer sends until it closes (or the hang guard passes).
inline std::string ReadAll(Peer& peer) {
  std::string out;
  char buf[65536];
  while (WaitReadable(peer.fd())) {
    const ssize_t n = ::recv(peer.fd(), buf, sizeof buf, 0);
    if (n <= 0) break;
    out.append(buf, static_cast<size_t>(n));
  }
  return out;
}

// The bytes of a GET of path on 127.0.0.1 that asks the server to close after its reply.
inline std::string GetRequest(const std::string& path) {
  return "GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n";
}

// The status line of the reply to one request on a new connection ("" when none came).
inline std::string StatusLine(uint16_t port, const std::string& request) {
  Peer http(Peer::Dial(port));
  if (!http.valid() || !http.Send(request)) return "";
  const std::string reply = ReadAll(http);
  return reply.substr(0, reply.find("\r\n"));
}

// A listening socket on 127.0.0.1 (an ephemeral port unless given) with the given backlog.
class Listener {
 public:
  explicit Listener(uint16_t port = 0, int backlog = 16) {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const int one = 1;
    setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    const sockaddr_in addr = Loopback(port);
    ok_ = ::bind(fd_, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) == 0 &&
          ::listen(fd_, backlog) == 0;
  }
  ~Listener() { ::close(fd_); }
  Listener(const Listener&) = delete;
  Listener& operator=(const Listener&) = delete;

  bool ok() const { return ok_; }
  uint16_t port() const { return PortOf(fd_); }
  std::string addr() const { return "127.0.0.1:" + std::to_string(port()); }
  // The next connection's descriptor; -1 after the hang guard.
  int Accept(int ms = kHangGuardMs) {
    if (!WaitReadable(fd_, ms)) return -1;
    return ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
  }

 private:
  int fd_ = -1;
  bool ok_ = false;
};

// The slot of 16 ports (0 to kPortSlots - 1) this process holds. Each slot has a lock file under
// /tmp/plghost-test-ports-<uid>/, and a process holds the slot whose file it could lock (flock,
// starting at the slot of its process id) for as long as it runs: the kernel lets go of the lock
// when the process ends, however it ends, and no two running processes, native or under qemu,
// hold one slot. The file stays open, close-on-exec, so the hosts a test starts hold nothing.
// When no lock can be taken (no writable /tmp), the slot of the process id.
inline constexpr unsigned kPortSlots = 1250;
inline unsigned PortSlot() {
  static const unsigned slot = [] {
    const unsigned own = static_cast<unsigned>(::getpid()) % kPortSlots;
    const std::string dir = "/tmp/plghost-test-ports-" + std::to_string(::getuid());
    ::mkdir(dir.c_str(), 0700);
    for (unsigned i = 0; i < kPortSlots; ++i) {
      const unsigned candidate = (own + i) % kPortSlots;
      const int fd = ::open((dir + "/" + std::to_string(candidate)).c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
      if (fd < 0) break;
      if (::flock(fd, LOCK_EX | LOCK_NB) == 0) return candidate;  // fd stays open: the slot is held
      ::close(fd);
    }
    return own;
  }();
  return slot;
}

// A port on 127.0.0.1 that is free now and that no other test process running at the same time
// is handed: ports below the system's range for outgoing connections (10000-29999), from the
// 16 of this process's slot (PortSlot), each checked by binding it. A port the system picks
// (binding port 0) may be picked again at once in another test process, and then one host
// answers for another.
inline uint16_t FreePort() {
  static std::atomic<unsigned> next{0};
  const unsigned base = 10000 + PortSlot() * 16;
  for (int tries = 0; tries < 16; ++tries) {
    const auto port = static_cast<uint16_t>(base + next.fetch_add(1) % 16);
    if (Listener(port).ok()) return port;
  }
  return Listener().port();  // every port of the slot is taken: let the system pick
}

// One socket of /proc/net/tcp (IPv4): its ports, state (0x0A listening, 0x01 established) and
// queues, for fn(local_port, remote_port, state, tx_queue, rx_queue). A listener's rx_queue is its
// accept queue; a connection's rx_queue the bytes its process has not read, its tx_queue the bytes
// its peer has not acknowledged.
template <class Fn>
void ForEachTcpSocket(Fn fn) {
  std::ifstream table("/proc/net/tcp");
  std::string line;
  std::getline(table, line);  // the heading
  while (std::getline(table, line)) {
    unsigned local_ip = 0, local_port = 0, remote_ip = 0, remote_port = 0, state = 0, tx = 0, rx = 0;
    if (std::sscanf(line.c_str(), " %*d: %x:%x %x:%x %x %x:%x", &local_ip, &local_port, &remote_ip, &remote_port,
                    &state, &tx, &rx) != 7)
      continue;
    fn(local_port, remote_port, state, tx, rx);
  }
}

// How many connections wait in the accept queue of the listener on port (the kernel completed
// them, the server has not taken them); -1 when no socket listens there.
inline int AcceptQueue(uint16_t port) {
  int waiting = -1;
  ForEachTcpSocket([&](unsigned local, unsigned, unsigned state, unsigned, unsigned rx) {
    if (state == 0x0A && local == port) waiting = static_cast<int>(rx);
  });
  return waiting;
}

// The bytes sent to the server on port over connections still open that the server has not
// read yet: those its sockets hold unread and those its peers' sockets still have to deliver.
inline uint64_t UnreadBytesTo(uint16_t port) {
  uint64_t n = 0;
  ForEachTcpSocket([&](unsigned local, unsigned remote, unsigned state, unsigned tx, unsigned rx) {
    if (state != 0x01) return;
    if (local == port) n += rx;
    if (remote == port) n += tx;
  });
  return n;
}

// Whether something accepts connections on 127.0.0.1:port.
inline bool Accepts(uint16_t port) {
  const int fd = Peer::Dial(port);
  if (fd >= 0) ::close(fd);
  return fd >= 0;
}

// Reads a stream on its own thread until it ends (or the peer's descriptor is shut down).
class StreamReader {
 public:
  explicit StreamReader(int fd) : fd_(fd), thread_([this] { Run(); }) {}
  ~StreamReader() { Stop(); }

  void Stop() {
    if (!thread_.joinable()) return;
    ::shutdown(fd_, SHUT_RDWR);
    thread_.join();
  }
  size_t Size() const {
    std::lock_guard lock(mu_);
    return data_.size();
  }
  std::string Data() const {
    std::lock_guard lock(mu_);
    return data_;
  }

 private:
  void Run() {
    char buf[65536];
    for (;;) {
      const ssize_t got = ::recv(fd_, buf, sizeof buf, 0);
      if (got <= 0) return;
      std::lock_guard lock(mu_);
      data_.append(buf, static_cast<size_t>(got));
    }
  }

  const int fd_;
  mutable std::mutex mu_;
  std::string data_;
  std::thread thread_;
};

// True when stream is a sequence of runs of `run` equal bytes each (no run cut or mixed).
inline bool WholeRuns(const std::string& stream, size_t run) {
  if (stream.size() % run != 0) return false;
  for (size_t at = 0; at < stream.size(); at += run) {
    if (std::count(stream.begin() + at, stream.begin() + at + run, stream[at]) !=
        static_cast<ptrdiff_t>(run)) {
      return false;
    }
  }
  return true;
}

}  // namespace tcptest
