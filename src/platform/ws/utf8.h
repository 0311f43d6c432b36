// Whether bytes are well-formed UTF-8 (RFC 3629): shortest forms only, no surrogates, nothing
// above U+10FFFF. WebSocket text messages must be (RFC 6455 section 8.1).
#pragma once

#include <string_view>

namespace platform::ws {

bool IsValidUtf8(std::string_view bytes);

}  // namespace platform::ws
