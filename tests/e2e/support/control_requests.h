// Requests to a control service of the real host, made with curl on 127.0.0.1, and waits for a
// loopback port to open or close. The waits only guard against a hang (kHangGuard).
#pragma once

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <string>

#include "e2e/support/host_process.h"
#include "platform/http_peers.h"
#include "support/eventually.h"

namespace e2e {

struct Reply {
  std::string status;  // "200", or "000" when no reply came
  std::string body;
};

// text in single quotes for the shell.
inline std::string ShellQuoted(const std::string& text) {
  std::string out = "'";
  for (const char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

// One curl request with the given arguments before the URL.
inline Reply Curled(const std::string& args, const std::string& url) {
  const std::string out = plgtest::Curl("-w '\\n%{http_code}' " + args + " " + ShellQuoted(url)).out;
  const size_t cut = out.rfind('\n');
  if (cut == std::string::npos) return {"", out};
  return {out.substr(cut + 1), out.substr(0, cut)};
}

// One request; body, when given, is sent as JSON with POST.
inline Reply Request(const std::string& url, const std::string& body = "") {
  if (body.empty()) return Curled("", url);
  return Curled("-H 'Content-Type: application/json' --data-binary " + ShellQuoted(body), url);
}

// One POST without a body, as the routes that change state and read the query want it.
inline Reply Post(const std::string& url) { return Curled("-X POST", url); }

// Whether something accepts connections on 127.0.0.1:port.
inline bool Listening(uint16_t port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(port);
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  const bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
  ::close(fd);
  return ok;
}

// Until pred() holds; false at the hang guard.
template <class Pred>
bool WaitUntil(Pred pred) {
  return testsupport::Eventually(pred, kHangGuard);
}

// Until Listening(port) is want; false at the hang guard.
inline bool WaitListening(uint16_t port, bool want) {
  return WaitUntil([&] { return Listening(port) == want; });
}

}  // namespace e2e
