// platform::net::ParsePort: the one reader of port texts, for listen addresses, outgoing
// addresses and URLs alike. A port is 1 to 5 decimal digits naming 1..65535, or 0 where
// allow_any (a listener that takes any free port). Anything else, service names included, is
// refused with an error that names the port: `invalid port "99999" (1-65535)`, of kind
// kOutOfRange for a decimal number beyond the range (0 included where it is not allowed) and
// kInvalidInput for any other text. Numbers are never wrapped to 16 bits.
#pragma once

#include <cstdint>
#include <string_view>

#include "platform/os/error.h"

namespace platform::net {

os::Error ParsePort(std::string_view text, bool allow_any, uint16_t& port);

}  // namespace platform::net
