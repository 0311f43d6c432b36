// Hexadecimal text in both directions. Written hex is upper case, two digits per byte, high nibble
// first. The readers take the ASCII digits 0-9, a-f and A-F and never fail: they stop at the first
// pair that is not two hex digits and keep what they have.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>

#include "foundation/variant/variant.h"

namespace utils {

// The digits written, indexed by a nibble's value.
inline constexpr char kUpperHexDigits[] = "0123456789ABCDEF";

inline std::span<const uint8_t> AsByteSpan(std::string_view s) {
  return {reinterpret_cast<const uint8_t*>(s.data()), s.size()};
}

// Two upper-case hex digits per byte, no separator.
std::string Binary2Hex(std::span<const uint8_t> bytes);
inline std::string Binary2Hex(std::string_view s) { return Binary2Hex(AsByteSpan(s)); }

// Each byte as two upper-case hex digits followed by sep (after the last byte too): the first
// count bytes when count > 0, every byte when count <= 0.
std::string BufToHexStr(std::span<const uint8_t> bytes, int count, std::string_view sep);
inline std::string BufToHexStr(std::string_view s, int count, std::string_view sep) {
  return BufToHexStr(AsByteSpan(s), count, sep);
}

// Removes every space (0x20 only), then hands the bytes of consecutive hex pairs to fn until a
// pair is not two hex digits, fewer than two characters remain, or fn answers false. Returns the
// number of bytes handed over, a refused one included.
int RangeByteFromHexStr(std::string_view s, const std::function<bool(uint8_t)>& fn);

// Removes every space, tab, carriage return and line feed, then decodes hex pairs up to the first
// pair that is not two hex digits; a single trailing character is ignored.
Bytes HexStrToBuf(std::string_view s);

// Reads every character as a hex digit without validating: result = result * 16 + v, with
// v = c - '0' for '0'-'9', c - 'a' + 10 for 'a'-'f' and c - 'A' + 10 for every other character.
// 32-bit arithmetic that wraps; an empty text gives 0.
int32_t HexToInt(std::string_view s);

}  // namespace utils
