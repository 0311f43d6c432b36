// The character sets of a MariaDB session, checked after every connect. The driver asks for
// utf8mb4 in the handshake and sets it again with SET NAMES, but a server may ignore the
// handshake (--skip-character-set-client-handshake), set another one in init_connect, and a
// proxy between may pin its own: a session that reads what the client sends as gbk or sjis
// reads texts as other characters, and in those a byte 0x5C (backslash) can be the second half
// of a character. So the session's sets are read back, and a session where any of them is not
// utf8mb4 is refused.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>

#include "platform/os/error.h"

namespace platform::sqldb::internal {

// The statement that asks for the three sets, in the order SessionCharsetRefusal takes them.
inline constexpr std::string_view kAskSessionCharsets =
    "SELECT @@character_set_client, @@character_set_connection, @@character_set_results";

// The refusal (kind kRefused) of a session whose sets (client, connection, results as the
// server reports them; nothing for NULL) are not all utf8mb4, naming the data source when
// source is not empty; success when they are all utf8mb4.
os::Error SessionCharsetRefusal(std::string_view source, const std::array<std::optional<std::string>, 3>& sets);

}  // namespace platform::sqldb::internal
