#include "platform/snmp/client.h"

#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <memory>
#include <random>
#include <utility>

namespace platform::snmp {
namespace {

// A UDP datagram over IPv4 or IPv6 without jumbograms never holds more.
constexpr size_t kMaxDatagram = 65536;

std::string ErrorStatusName(int32_t status) {
  static constexpr std::array<const char*, 19> kNames = {
      "noError",       "tooBig",         "noSuchName",  "badValue",   "readOnly",
      "genErr",        "noAccess",       "wrongType",   "wrongLength", "wrongEncoding",
      "wrongValue",    "noCreation",     "inconsistentValue", "resourceUnavailable", "commitFailed",
      "undoFailed",    "authorizationError", "notWritable", "inconsistentName"};
  if (status >= 0 && static_cast<size_t>(status) < kNames.size()) return kNames[static_cast<size_t>(status)];
  return "error " + std::to_string(status);
}

struct AddrInfoFree {
  void operator()(addrinfo* p) const { freeaddrinfo(p); }
};

}  // namespace

Client::Client(ClientOptions options)
    : options_(std::move(options)), next_id_(static_cast<uint32_t>(std::random_device{}())) {}

os::Error Client::Open() {
  Close();
  std::string host, port;
  if (const os::Error err = net::SplitHostPort(options_.address, host, port)) return err.Prefixed("snmp: ");
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_DGRAM;
  addrinfo* list = nullptr;
  if (const int rc = getaddrinfo(host.c_str(), port.c_str(), &hints, &list); rc != 0) {
    return os::Error::New(rc == EAI_NONAME ? os::ErrorKind::kNotFound : os::ErrorKind::kOther,
                          "snmp: lookup " + host + ": " + gai_strerror(rc));
  }
  const std::unique_ptr<addrinfo, AddrInfoFree> owner(list);
  os::Error error = os::Error::New(os::ErrorKind::kNotFound, "snmp: no address for " + options_.address);
  for (const addrinfo* ai = list; ai != nullptr; ai = ai->ai_next) {
    if (options_.peers == net::PeerScope::kOtherHostsOnly && net::IsLocalAddress(ai->ai_addr)) {
      error = os::Error::New(os::ErrorKind::kRefused,
                             "snmp: refused: " + options_.address + " is an address of this machine");
      continue;
    }
    net::Socket s(::socket(ai->ai_family, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    if (!s.valid()) {
      error = os::Error::New(std::string("snmp: socket: ") + std::strerror(errno));
      continue;
    }
    if (::connect(s.fd(), ai->ai_addr, ai->ai_addrlen) != 0) {
      error = os::Error::New(os::ErrorKind::kConnection,
                             "snmp: connect " + options_.address + ": " + std::strerror(errno));
      continue;
    }
    socket_ = std::move(s);
    return {};
  }
  return error;
}

os::Error Client::Get(const std::vector<std::string>& oids, std::vector<VarBind>& out) {
  if (!IsOpen()) return os::Error::New(os::ErrorKind::kConnection, "snmp: the client is not open");
  Message request;
  request.community = options_.community;
  request.pdu.type = kGetRequest;
  request.pdu.request_id = static_cast<int32_t>(next_id_++ & 0x7fffffff);
  for (const std::string& oid : oids) request.pdu.vars.push_back(VarBind::OfNull(oid));
  std::string datagram;
  if (os::Error err = Encode(request, datagram)) return err;

  os::Error last = os::Error::New(os::ErrorKind::kTimeout, "timeout");
  for (int attempt = 0; attempt <= options_.retries; ++attempt) {
    if (::send(socket_.fd(), datagram.data(), datagram.size(), MSG_NOSIGNAL) < 0) {
      last = os::Error::New(os::ErrorKind::kConnection,
                            "snmp: send to " + options_.address + ": " + std::strerror(errno));
      continue;
    }
    Message answer;
    last = Await(request, net::DeadlineAfter(options_.timeout), answer);
    if (last) continue;
    if (answer.pdu.error_status != 0) {
      const std::string status = ErrorStatusName(answer.pdu.error_status);
      const std::string index = std::to_string(answer.pdu.error_index);
      return os::Error::New(os::ErrorKind::kRefused,
                            "snmp: " + options_.address + " answered " + status + " (index " + index + ")");
    }
    out = std::move(answer.pdu.vars);
    return {};
  }
  if (last.Is(os::ErrorKind::kTimeout)) {
    const std::string attempts = std::to_string(options_.retries + 1);
    return os::Error::New(os::ErrorKind::kTimeout, "snmp: request timeout: no answer from " + options_.address +
                                                       " after " + attempts + " attempts");
  }
  return last;
}

os::Error Client::Await(const Message& request, net::Deadline deadline, Message& answer) {
  std::string buf(kMaxDatagram, '\0');
  while (true) {
    const int ready = net::WaitReady(socket_.fd(), POLLIN, deadline);
    if (ready == 0) return os::Error::New(os::ErrorKind::kTimeout, "timeout");
    if (ready < 0) return os::Error::New(std::string("snmp: poll: ") + std::strerror(errno));
    const ssize_t n = ::recv(socket_.fd(), buf.data(), buf.size(), 0);
    if (n < 0) {
      if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) continue;
      return os::Error::New(os::ErrorKind::kConnection,
                            "snmp: receive from " + options_.address + ": " + std::strerror(errno));
    }
    // Anything but the answer to this request is dropped and the wait goes on.
    if (Decode(std::string_view(buf.data(), static_cast<size_t>(n)), answer)) continue;
    if (answer.version == request.version && answer.community == request.community &&
        answer.pdu.type == kGetResponse && answer.pdu.request_id == request.pdu.request_id) {
      return {};
    }
  }
}

}  // namespace platform::snmp
