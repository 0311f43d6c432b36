// JSON string escaping for the writers and unescaping for the reader, and upper-case hex text.
//
// EscapeJsonbyte appends s to dst as the inside of a JSON string: \" \\ \b \t \n \f \r, every other
// control character as \u00XX, and with escape_non_ascii every character above 0x7F as \uXXXX
// (above U+FFFF as a surrogate pair); without it such characters stay UTF-8. A byte that begins
// no valid UTF-8 sequence counts as U+FFFD. The slash and 0x7F are copied.
//
// UnEscapeStr resolves the escapes of a JSON string's raw content: \" \' \/ \\ \a \b \f \n \r \t
// \v and \u with one to four hex digits; a \u high surrogate directly followed by a \u low
// surrogate gives the combined character, a lone half gives U+FFFD. Unknown escapes keep both
// bytes; a \u without digits gives a plain u; a trailing backslash is kept. The result is never
// longer than the input, which lets the value tree unescape into a buffer of the input's size.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace QjCommonLib {

// 1 for the bytes a JSON string text cannot hold as they are (controls, the quote, the
// backslash) or that begin or continue a multi-byte character, checked one character at a time.
inline constexpr std::array<uint8_t, 256> kJsonByteNeedsLook = [] {
  std::array<uint8_t, 256> t{};
  for (int c = 0; c < 0x20; ++c) t[c] = 1;
  t['"'] = 1;
  t['\\'] = 1;
  for (int c = 0x80; c < 0x100; ++c) t[c] = 1;
  return t;
}();

void EscapeJsonbyte(std::string_view s, bool escape_non_ascii, std::string& dst);

// Whether raw, the stored inside of a JSON string, is valid JSON string text: no control
// character or bare double quote, only the escapes JSON knows (\uXXXX with four hex digits,
// surrogate halves in pairs), valid UTF-8.
bool IsJsonStringText(std::string_view raw);
// Copies raw to out (room for raw.size() bytes) when it is valid JSON string text, checking and
// copying in one pass; false when it is not (out then holds part of it).
bool CopyJsonStringText(std::string_view raw, char* out);
// Appends raw (the stored inside of a JSON string, as the reader keeps it) to dst as valid JSON
// string text: unchanged when it is valid already; otherwise re-escaped, its escapes resolved as
// UnEscapeStr resolves them and the result escaped by EscapeJsonbyte (so a raw control character
// becomes \u00XX, an unknown escape's backslash \\, an invalid UTF-8 byte U+FFFD, and with
// escape_non_ascii every character above 0x7F an escape). Either way the text reads back as the
// same string.
void AppendJsonStringText(std::string_view raw, bool escape_non_ascii, std::string& dst);

std::string UnEscapeStr(std::string_view raw);
// Writes the unescaped form of raw to out (room for raw.size() bytes) and returns its length.
size_t UnEscapeInto(std::string_view raw, char* out);

// Appends two upper-case hex digits per byte.
void Binary2Hex(std::string_view bytes, std::string& dst);

}  // namespace QjCommonLib
