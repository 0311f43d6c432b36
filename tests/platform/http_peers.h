// Peers for the HTTP tests, all on 127.0.0.1: a server fixture on an ephemeral port, curl run
// as a child process, and a raw TCP client that speaks bytes as the test writes them.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <string>

#include "platform/http/server.h"

namespace plgtest {

using namespace std::chrono_literals;

// Starts a server with options (addr 127.0.0.1:0 unless set) and stops it at the end.
inline std::unique_ptr<platform::http::Server> StartServer(platform::http::ServerOptions options) {
  if (options.addr.empty()) options.addr = "127.0.0.1:0";
  auto server = std::make_unique<platform::http::Server>(std::move(options));
  if (const platform::os::Error error = server->Start()) ADD_FAILURE() << error.Text();
  return server;
}

inline std::string BaseUrl(const platform::http::Server& server) {
  return "http://127.0.0.1:" + std::to_string(server.Port());
}

struct CurlResult {
  int exit_code = -1;
  std::string out;
};

// Runs curl with args (a shell-quoted text) and returns its exit code and standard output.
// Proxies and ~/.curlrc are ignored; every run is bounded to 20 s.
inline CurlResult Curl(const std::string& args) {
  const std::string command = "curl -q -s -S --noproxy '*' --max-time 20 " + args + " 2>/dev/null";
  CurlResult result;
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return result;
  char chunk[4096];
  size_t n;
  while ((n = fread(chunk, 1, sizeof chunk, pipe)) > 0) result.out.append(chunk, n);
  const int status = pclose(pipe);
  result.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return result;
}

// A blocking TCP client on 127.0.0.1 whose reads give up after 10 s, so a test never hangs.
class RawClient {
 public:
  // Connects to 127.0.0.1:port, from the loopback address source when one is given
  // ("127.0.0.7": a peer of its own for limits kept per peer address).
  explicit RawClient(uint16_t port, const char* source = nullptr) {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    timeval tv{10, 0};
    setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    if (source != nullptr) {
      sockaddr_in from{};
      from.sin_family = AF_INET;
      inet_pton(AF_INET, source, &from.sin_addr);
      ::bind(fd_, reinterpret_cast<sockaddr*>(&from), sizeof from);
    }
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    connected_ = ::connect(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
  }
  ~RawClient() { ::close(fd_); }
  RawClient(const RawClient&) = delete;
  RawClient& operator=(const RawClient&) = delete;

  bool connected() const { return connected_; }
  int fd() const { return fd_; }

  bool Send(const std::string& bytes) {
    return ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(bytes.size());
  }

  // Reads one reply with a Content-Length body (or none); "" when the connection ends first.
  std::string ReadReply() {
    for (;;) {
      const size_t end = pending_.find("\r\n\r\n");
      if (end != std::string::npos) {
        size_t length = 0;
        const size_t at = pending_.find("Content-Length: ");
        if (at != std::string::npos && at < end) length = std::stoul(pending_.substr(at + 16));
        if (pending_.size() >= end + 4 + length) {
          std::string reply = pending_.substr(0, end + 4 + length);
          pending_.erase(0, end + 4 + length);
          return reply;
        }
      }
      if (!ReadMore()) return {};
    }
  }

  // Reads until the server closes the connection; true when it did (rather than a time-out).
  bool ReadUntilClosed(std::string* all = nullptr) {
    while (ReadMore()) {
    }
    if (all) *all = pending_;
    return closed_;
  }

 private:
  bool ReadMore() {
    char chunk[4096];
    const ssize_t n = ::recv(fd_, chunk, sizeof chunk, 0);
    if (n > 0) {
      pending_.append(chunk, static_cast<size_t>(n));
      return true;
    }
    closed_ = n == 0 || errno == ECONNRESET;
    return false;
  }

  int fd_ = -1;
  bool connected_ = false;
  bool closed_ = false;
  std::string pending_;
};

}  // namespace plgtest
