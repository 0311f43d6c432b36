// The server's request reader on bytes from a client: the start line, the header fields, the
// framing of the body and the target are read for every request of a kept-alive connection,
// which ends in a reply or a close, never in a crash or a hang. A request that reaches the
// handler has a known method, a decoded path that begins with "/" or is "*", and HTTP/1.0 or
// 1.1; its body gives no more than the input holds, and a body of declared length that reads
// to its end has that length.
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <thread>

#include "platform/http/internal/connection.h"
#include "platform/http/request_body.h"

namespace {

namespace http = platform::http;

void WriteAll(int fd, const uint8_t* data, size_t size) {
  while (size > 0) {
    const ssize_t n = ::send(fd, data, size, MSG_NOSIGNAL);
    if (n <= 0) return;
    data += n;
    size -= static_cast<size_t>(n);
  }
}

void CheckRequest(http::ResponseWriter& w, http::Request& r, size_t input_size) {
  if (r.method.empty() || (r.version != 10 && r.version != 11)) __builtin_trap();
  if (r.path.empty() || (r.path.front() != '/' && r.path != "*")) __builtin_trap();
  char buf[512];
  platform::os::Error err;
  uint64_t total = 0;
  while (size_t n = http::BodyOf(r).Read(buf, sizeof buf, err)) total += n;
  if (total > input_size) __builtin_trap();
  if (err.Ok() && r.content_length >= 0 && total != static_cast<uint64_t>(r.content_length)) __builtin_trap();
  w.Write("ok");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  int sv[2];
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv) != 0) return 0;
  // The input is all the client sends; its replies are read and dropped so that no write of
  // the server waits for room.
  WriteAll(sv[1], data, size);
  ::shutdown(sv[1], SHUT_WR);
  std::thread client([fd = sv[1]] {
    char sink[4096];
    while (::recv(fd, sink, sizeof sink, 0) > 0) {
    }
  });

  http::ServerOptions options;
  options.header_timeout = std::chrono::seconds(5);
  options.write_timeout = std::chrono::seconds(5);
  options.max_header_bytes = 4096;
  const http::Handler handler = [size](http::ResponseWriter& w, http::Request& r) {
    CheckRequest(w, r, size);
  };
  http::internal::ServeConnection(sv[0], "127.0.0.1:40000", options, handler, [] {});
  ::shutdown(sv[0], SHUT_RDWR);
  client.join();
  ::close(sv[0]);
  ::close(sv[1]);
  return 0;
}
