#include "platform/net/port.h"

namespace platform::net {

std::string ParsePort(std::string_view text, bool allow_any, uint16_t& port) {
  const std::string refused =
      "invalid port \"" + std::string(text) + "\" (" + (allow_any ? "0-65535" : "1-65535") + ")";
  if (text.empty() || text.size() > 5) return refused;
  uint32_t value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return refused;
    value = value * 10 + static_cast<uint32_t>(c - '0');
  }
  if (value > 65535 || (value == 0 && !allow_any)) return refused;
  port = static_cast<uint16_t>(value);
  return {};
}

}  // namespace platform::net
