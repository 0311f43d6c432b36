// The WebSocket frame reader on bytes from a peer, in both roles: every input ends in a message
// or an error, never in a crash, a read beyond the message cap or a text message that is not
// UTF-8.
#include <sys/socket.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/ws/conn.h"
#include "platform/ws/utf8.h"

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
      while (conn.ReadMessage(type, payload).Ok()) {
        if (payload.size() > options.max_message_bytes) __builtin_trap();
        if (type == platform::ws::kText && !platform::ws::IsValidUtf8(payload)) __builtin_trap();
      }
    }
    ::close(sv[0]);
  }
  return 0;
}
