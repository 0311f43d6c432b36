// The session sql_mode of every MariaDB connection. The SQL this system writes reads a
// backslash inside quotes as an escape and a double-quoted text as a string literal; a server
// configured with NO_BACKSLASH_ESCAPES or ANSI_QUOTES (itself, or through a combination mode
// such as ANSI that implies it) would read the same text differently and let a value escape
// its literal. Each connection therefore drops exactly those modes from what the server gives
// and keeps all others (zero-date rules, ...). It adds STRICT_ALL_TABLES when the server's mode
// lacks it: a write either stores what it was given or fails with the server's error, where a
// server without strict mode cuts the text, stores a zero date or clamps the number and reports
// success.
#pragma once

#include <string>
#include <string_view>

namespace platform::sqldb::internal {

// The mode list (as @@SESSION.sql_mode shows it) without the modes above and with
// STRICT_ALL_TABLES; the same text when it holds that and none of the others.
std::string SessionSqlMode(std::string_view server_mode);

// The statement that sets mode as the session's sql_mode; mode holds only the server's mode
// names (letters, digits, "_" and ","), anything else gives the empty text.
std::string SetSessionSqlModeStatement(std::string_view mode);

}  // namespace platform::sqldb::internal
