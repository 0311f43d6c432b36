// The WebSocket frame reader on bytes from a peer, in both roles: every input ends in a message
// or an error, never in a crash or a read beyond the message cap.
#include <sys/socket.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/ws/conn.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  for (const auto role : {platform::ws::Conn::Role::kServer, platform::ws::Conn::Role::kClient}) {
    int sv[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv) != 0) return 0;
    ::close(sv[1]);  // the input is all there is: after it the stream ends
    platform::ws::ConnOptions options;
    options.max_message_bytes = 4096;
    {
      platform::ws::Conn conn(role, sv[0], std::string(reinterpret_cast<const char*>(data), size), options, "/");
      int type = 0;
      std::string payload;
      while (conn.ReadMessage(type, payload).empty()) {
        if (payload.size() > options.max_message_bytes) __builtin_trap();
      }
    }
    ::close(sv[0]);
  }
  return 0;
}
