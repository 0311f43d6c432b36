// platform::snmp::Client: SNMP version 2c GET over UDP, one request at a time.
//
// Open resolves the agent's address and opens a UDP socket connected to it, so only datagrams
// from that address and port reach the client. Get sends one GetRequest and waits for the
// GetResponse that carries the same request id, version and community; other datagrams (late
// answers to an earlier request, foreign or undecodable ones) are dropped. An attempt that sees
// no answer within the time-out, or whose datagram the agent's host refuses, is repeated with the
// same request id, up to the number of retries. A response whose error status is not 0 fails
// the GET with the status's name.
//
// A client serves one thread at a time. The socket is close-on-exec and is closed by Close or
// by the destructor. Errors (os::Error, empty on success) start "snmp: "; their kinds:
// kInvalidInput for an address or an object identifier that does not read, kNotFound for a name
// without an address, kRefused for an address of this machine where peers exclude it and for an
// answer with an error status, kConnection for a client that is not open and for a socket that
// cannot connect, send or receive, kTimeout when no answer came in any attempt.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/net/local_address.h"
#include "platform/net/socket.h"
#include "platform/os/error.h"
#include "platform/snmp/message.h"

namespace platform::snmp {

struct ClientOptions {
  std::string address = "127.0.0.1:161";  // host:port of the agent
  std::string community;
  std::chrono::milliseconds timeout{2000};  // per attempt
  int retries = 3;                          // attempts after the first
  net::PeerScope peers = net::PeerScope::kAny;
};

class Client {
 public:
  explicit Client(ClientOptions options);

  const ClientOptions& options() const { return options_; }
  os::Error Open();
  void Close() { socket_.Close(); }
  bool IsOpen() const { return socket_.valid(); }

  // The bindings of the agent's answer, in its order.
  os::Error Get(const std::vector<std::string>& oids, std::vector<VarBind>& out);

 private:
  // Waits for the answer to request until deadline: no error with the answer, one of kind
  // kTimeout when none came, or the error that ended the attempt.
  os::Error Await(const Message& request, net::Deadline deadline, Message& answer);

  ClientOptions options_;
  net::Socket socket_;
  uint32_t next_id_;
};

}  // namespace platform::snmp
