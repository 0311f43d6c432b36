#include "foundation/text/hex.h"

#include "foundation/core/utf8.h"

namespace utils {
namespace {

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Decodes pairs of s (already stripped) while fn accepts; the count handed over.
int DecodePairs(std::string_view s, const std::function<bool(uint8_t)>& fn) {
  int n = 0;
  for (size_t i = 0; i + 1 < s.size(); i += 2) {
    const int hi = HexDigit(s[i]);
    const int lo = HexDigit(s[i + 1]);
    if (hi < 0 || lo < 0) break;
    ++n;
    if (!fn(static_cast<uint8_t>(hi << 4 | lo))) break;
  }
  return n;
}

std::string Without(std::string_view s, std::string_view drop) {
  std::string out;
  out.reserve(s.size());
  for (char c : s) {
    if (drop.find(c) == std::string_view::npos) out += c;
  }
  return out;
}

}  // namespace

std::string Binary2Hex(std::span<const uint8_t> bytes) {
  std::string out;
  out.reserve(bytes.size() * 2);
  for (uint8_t b : bytes) {
    out += kUpperHexDigits[b >> 4];
    out += kUpperHexDigits[b & 0xF];
  }
  return out;
}

std::string BufToHexStr(std::span<const uint8_t> bytes, int count, std::string_view sep) {
  if (count > 0 && static_cast<size_t>(count) < bytes.size()) bytes = bytes.first(static_cast<size_t>(count));
  std::string out;
  out.reserve(bytes.size() * (2 + sep.size()));
  for (uint8_t b : bytes) {
    out += kUpperHexDigits[b >> 4];
    out += kUpperHexDigits[b & 0xF];
    out += sep;
  }
  return out;
}

// Hex digits are ASCII, so walking bytes stops exactly where walking characters would: the first
// byte of a multi-byte character is not a hex digit.
int RangeByteFromHexStr(std::string_view s, const std::function<bool(uint8_t)>& fn) {
  return DecodePairs(Without(s, " "), fn);
}

Bytes HexStrToBuf(std::string_view s) {
  Bytes out;
  DecodePairs(Without(s, " \t\r\n"), [&out](uint8_t b) {
    out.push_back(b);
    return true;
  });
  return out;
}

int32_t HexToInt(std::string_view s) {
  uint32_t result = 0;
  for (size_t i = 0; i < s.size();) {
    const DecodedRune d = DecodeRune(s, i);
    i += d.size;
    const uint32_t c = d.rune;
    uint32_t v;
    if (c >= '0' && c <= '9')
      v = c - '0';
    else if (c >= 'a' && c <= 'f')
      v = c - 'a' + 10;
    else
      v = c - 'A' + 10;  // wraps for characters below 'A', as 32-bit arithmetic does
    result = result * 16 + v;
  }
  return static_cast<int32_t>(result);
}

}  // namespace utils
