// snmptest::FakeAgent: an SNMP agent stand-in on 127.0.0.1 (a UDP port of its own) for the
// cases a real agent will not produce on demand. Each request that decodes goes to the answer
// function, which returns the datagrams to send back (none: no answer, as a lost datagram).
// Requests are counted. The agent's thread ends and is joined by the destructor.
#pragma once

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "platform/snmp/message.h"
#include "support/tcp_peers.h"

namespace snmptest {

class FakeAgent {
 public:
  using AnswerFunc = std::function<std::vector<std::string>(const platform::snmp::Message& request)>;

  // On port (0: a free one); Bound() tells whether the port could be had.
  explicit FakeAgent(AnswerFunc answer, uint16_t port = 0) : answer_(std::move(answer)) {
    fd_ = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    const sockaddr_in addr = tcptest::Loopback(port);
    bound_ = ::bind(fd_, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) == 0;
    port_ = bound_ ? tcptest::PortOf(fd_) : port;
    if (bound_) thread_ = std::thread([this] { Serve(); });
  }
  ~FakeAgent() {
    stop_ = true;
    if (thread_.joinable()) {
      // An empty datagram to itself wakes the agent's wait.
      const sockaddr_in self = tcptest::Loopback(port_);
      ::sendto(fd_, "", 0, 0, reinterpret_cast<const sockaddr*>(&self), sizeof self);
      thread_.join();
    }
    ::close(fd_);
  }
  FakeAgent(const FakeAgent&) = delete;
  FakeAgent& operator=(const FakeAgent&) = delete;

  std::string Addr() const { return "127.0.0.1:" + std::to_string(port_); }
  bool Bound() const { return bound_; }
  int Requests() const { return requests_.load(); }

  // The GetResponse to request with the given bindings (and error status).
  static std::string Response(const platform::snmp::Message& request, std::vector<platform::snmp::VarBind> vars,
                              int32_t error_status = 0) {
    platform::snmp::Message answer = request;
    answer.pdu.type = platform::snmp::kGetResponse;
    answer.pdu.error_status = error_status;
    answer.pdu.error_index = error_status == 0 ? 0 : 1;
    answer.pdu.vars = std::move(vars);
    std::string bytes;
    platform::snmp::Encode(answer, bytes);
    return bytes;
  }

 private:
  void Serve() {
    std::string buf(65536, '\0');
    while (!stop_) {
      sockaddr_in from{};
      socklen_t len = sizeof from;
      const ssize_t n = ::recvfrom(fd_, buf.data(), buf.size(), 0, reinterpret_cast<sockaddr*>(&from), &len);
      platform::snmp::Message request;
      if (stop_) return;
      if (n <= 0 || platform::snmp::Decode(std::string_view(buf.data(), static_cast<size_t>(n)), request)) {
        continue;
      }
      ++requests_;
      for (const std::string& out : answer_(request)) {
        ::sendto(fd_, out.data(), out.size(), 0, reinterpret_cast<const sockaddr*>(&from), len);
      }
    }
  }

  AnswerFunc answer_;
  int fd_ = -1;
  uint16_t port_ = 0;
  bool bound_ = false;
  std::atomic<bool> stop_{false};
  std::atomic<int> requests_{0};
  std::thread thread_;
};

}  // namespace snmptest
