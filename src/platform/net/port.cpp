#include "platform/net/port.h"

#include <algorithm>
#include <string>

namespace platform::net {

os::Error ParsePort(std::string_view text, bool allow_any, uint16_t& port) {
  const auto refused = [&](os::ErrorKind kind) {
    return os::Error::New(
        kind, "invalid port \"" + std::string(text) + "\" (" + (allow_any ? "0-65535" : "1-65535") + ")");
  };
  if (text.empty()) return refused(os::ErrorKind::kInvalidInput);
  uint32_t value = 0;  // held at 65536 once beyond the range, so that no length wraps it
  for (const char c : text) {
    if (c < '0' || c > '9') return refused(os::ErrorKind::kInvalidInput);
    value = std::min<uint32_t>(value * 10 + static_cast<uint32_t>(c - '0'), 65536);
  }
  if (value > 65535 || (value == 0 && !allow_any)) return refused(os::ErrorKind::kOutOfRange);
  if (text.size() > 5) return refused(os::ErrorKind::kInvalidInput);  // zeros before a port
  port = static_cast<uint16_t>(value);
  return {};
}

}  // namespace platform::net
