// Escaping of texts for SQL string literals and for JSON strings. Each function walks the text
// character by character; a byte that does not begin a valid UTF-8 sequence is read as U+FFFD and
// written as such, so the result is always valid UTF-8.
//
// The JSON escapes write backspace, tab, line feed, form feed and carriage return as \b \t \n \f
// \r, and a backslash before '"' and '\'. Every other control character (below 0x20) is written as
// \u00XX (upper-case hex), so that the text between double quotes is always a valid JSON string.
#pragma once

#include <string>
#include <string_view>

namespace utils {

// Every single quote doubled, for use inside an SQL string literal; nothing else changes.
std::string EscapeSQLStr(std::string_view s);

// The JSON escapes above; every other character unchanged.
std::string EscapeJsonStrSimple(std::string_view s);

// Like EscapeJsonStrSimple; in addition every character from U+0100 up is written as \uXXXX with
// four upper-case hex digits, a character above U+FFFF as the two escapes of its UTF-16
// surrogate pair (high first). Characters below U+0100 stay as they are (in UTF-8).
std::string EscapeJsonStr(std::string_view s);

}  // namespace utils
