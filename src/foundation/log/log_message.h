// The message text of a log line, built in one place for every logger (DefaultLogger and
// SafeLogger), so that no caller can put a raw control character or a secret into a log line.
//
// AppendLogMessage appends the message of a logging call to out: the values concatenated as
// SprintValuesAppend does when the format is empty, else the format filled with the values
// (SprintfAppend). The format is the caller's own text (a literal at every call site); whatever
// the values print is outside text, and each value's text has its control characters escaped
// (EscapeControlsInPlace), so that no value can start a forged line or send a terminal escape
// sequence. Each value's text has its secrets masked, and the whole message then again
// (MaskSecretsInPlace: URL user information, secret query parameters, secret JSON members,
// header and YAML lines), so a URL, an item or a configuration can be logged as it is. A value whose text is longer than kMaxLogValueBytes
// shows as its first kMaxLogValueBytes (cut before a character) and "...": a peer's reply or
// frame of megabytes, logged at every poll, must not fill the log.
//
// EscapeControlsInPlace escapes U+0000..U+001F and U+007F from offset `from` on: \a \b \t \n \v
// \f \r, others as \xNN (two lower-case hexadecimal digits). Every other byte stays as it is.
#pragma once

#include <span>
#include <string>
#include <string_view>

#include "foundation/variant/variant.h"

namespace utils {

inline constexpr size_t kMaxLogValueBytes = 16 * 1024;

void AppendLogMessage(std::string& out, std::string_view format, std::span<const Variant> values);

void EscapeControlsInPlace(std::string& text, size_t from = 0);
// Whether the text holds a character that EscapeControlsInPlace escapes.
bool HasControls(std::string_view text);

}  // namespace utils
