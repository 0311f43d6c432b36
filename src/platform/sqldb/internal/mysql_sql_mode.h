// The session sql_mode of every MariaDB connection, by allow-list. A session keeps only the
// server's modes known not to change what a statement stores or reads: the strict and
// zero-date checks, ONLY_FULL_GROUP_BY, NO_AUTO_VALUE_ON_ZERO (an insert of 0 stores 0) and
// options that concern only table definitions or accounts. Every other mode is dropped, those
// known to change a value (EMPTY_STRING_IS_NULL, PAD_CHAR_TO_FULL_LENGTH, PIPES_AS_CONCAT,
// TIME_ROUND_FRACTIONAL, ...) and any a later server version adds, so that no mode changes a
// value in silence. STRICT_ALL_TABLES is added when the server's mode lacks it: a write either
// stores what it was given or fails with the server's error, where a server without strict
// mode cuts the text, stores a zero date or clamps the number and reports success.
//
// NO_BACKSLASH_ESCAPES and ANSI_QUOTES change only how a statement's text is read (a backslash
// inside quotes, a double-quoted text). Values are bound, never written into the text, so they
// endanger nothing; the session has them exactly as its SessionReading says, and whoever writes
// the statements reads that reading to scan them alike.
#pragma once

#include <string>
#include <string_view>

#include "platform/sqldb/driver.h"

namespace platform::sqldb::internal {

// The reading modes the server's mode list (as @@SESSION.sql_mode shows it) holds.
SessionReading ServerReading(std::string_view server_mode);

// The session's mode list: the allowed modes of server_mode, STRICT_ALL_TABLES, and the two
// reading modes as reading says, in the server's own order (the order @@sql_mode shows), so
// that a server whose mode is already that gives the same text.
std::string SessionSqlMode(std::string_view server_mode, const SessionReading& reading);

// The statement that sets mode as the session's sql_mode; mode holds only the server's mode
// names (letters, digits, "_" and ","), anything else gives the empty text.
std::string SetSessionSqlModeStatement(std::string_view mode);

}  // namespace platform::sqldb::internal
