// UTF-8 decoding and encoding without locales (a static build has none). A byte that does not
// begin a valid sequence (bad lead byte, truncated or overlong sequence, surrogate, beyond
// U+10FFFF) decodes as U+FFFD with a size of one byte.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace utils {

inline constexpr char32_t kRuneError = 0xFFFD;
inline constexpr char32_t kMaxRune = 0x10FFFF;

struct DecodedRune {
  char32_t rune;
  size_t size;  // bytes consumed, at least 1 unless the input is empty
};

// The rune that starts at byte i of s; {kRuneError, 0} when i is at or past the end.
DecodedRune DecodeRune(std::string_view s, size_t i = 0);
// Appends the UTF-8 form of r; an invalid rune (surrogate, beyond U+10FFFF) appends U+FFFD.
void AppendRune(std::string& out, char32_t r);
size_t RuneCount(std::string_view s);
bool ValidUTF8(std::string_view s);
// Unicode simple lower-case mapping of the scripts in use (Latin, Greek, Cyrillic, Armenian,
// Georgian, full-width Latin); other runes map to themselves.
char32_t ToLowerRune(char32_t r);
// Every rune lower-cased; invalid bytes become U+FFFD.
std::string ToLower(std::string_view s);

}  // namespace utils
