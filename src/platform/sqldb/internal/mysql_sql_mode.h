// The session sql_mode of every MariaDB connection. The SQL this system writes reads a
// backslash inside quotes as an escape and a double-quoted text as a string literal; a server
// configured with NO_BACKSLASH_ESCAPES or ANSI_QUOTES (itself, or through a combination mode
// such as ANSI that implies it) would read the same text differently and let a value escape
// its literal. Each connection therefore drops exactly those modes from what the server gives
// and keeps all others (strictness, zero-date rules, ...).
#pragma once

#include <string>
#include <string_view>

namespace platform::sqldb::internal {

// The mode list (as @@SESSION.sql_mode shows it) without the modes above; the same text when
// none is there.
std::string SessionSqlMode(std::string_view server_mode);

// The statement that sets mode as the session's sql_mode; mode holds only the server's mode
// names (letters, digits, "_" and ","), anything else gives the empty text.
std::string SetSessionSqlModeStatement(std::string_view mode);

}  // namespace platform::sqldb::internal
