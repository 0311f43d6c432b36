#include "foundation/text/base64.h"

#include <array>

#include "foundation/variant/sprintf.h"

namespace utils {
namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

constexpr std::array<int8_t, 256> MakeDecodeTable() {
  std::array<int8_t, 256> t{};
  for (auto& v : t) v = -1;
  for (int i = 0; i < 64; ++i) t[static_cast<uint8_t>(kAlphabet[i])] = static_cast<int8_t>(i);
  return t;
}
constexpr std::array<int8_t, 256> kDecode = MakeDecodeTable();

Error Corrupt(size_t at) {
  return Error::New(Sprintf("illegal base64 data at input byte %d", static_cast<int64_t>(at)));
}

bool IsNewline(char c) { return c == '\r' || c == '\n'; }

}  // namespace

std::string Base64Encode(std::span<const uint8_t> bytes) {
  std::string out;
  out.reserve((bytes.size() + 2) / 3 * 4);
  size_t i = 0;
  for (; i + 3 <= bytes.size(); i += 3) {
    const uint32_t v = uint32_t{bytes[i]} << 16 | uint32_t{bytes[i + 1]} << 8 | bytes[i + 2];
    out += kAlphabet[v >> 18 & 0x3F];
    out += kAlphabet[v >> 12 & 0x3F];
    out += kAlphabet[v >> 6 & 0x3F];
    out += kAlphabet[v & 0x3F];
  }
  const size_t rest = bytes.size() - i;
  if (rest > 0) {
    uint32_t v = uint32_t{bytes[i]} << 16;
    if (rest == 2) v |= uint32_t{bytes[i + 1]} << 8;
    out += kAlphabet[v >> 18 & 0x3F];
    out += kAlphabet[v >> 12 & 0x3F];
    out += rest == 2 ? kAlphabet[v >> 6 & 0x3F] : '=';
    out += '=';
  }
  return out;
}

Result<Bytes> Base64Decode(std::string_view s) {
  Bytes out;
  out.reserve(s.size() / 4 * 3);
  size_t si = 0;
  while (true) {
    uint32_t quantum[4] = {0, 0, 0, 0};
    size_t got = 0;  // characters of this group read so far
    bool padded = false;
    while (got < 4) {
      while (si < s.size() && IsNewline(s[si])) ++si;
      if (si == s.size()) {
        if (got == 0) return {std::move(out), Error()};
        return {Bytes{}, Corrupt(si - got)};
      }
      const char c = s[si++];
      const int8_t v = kDecode[static_cast<uint8_t>(c)];
      if (v >= 0) {
        quantum[got++] = static_cast<uint32_t>(v);
        continue;
      }
      if (c != '=' || got < 2) return {Bytes{}, Corrupt(si - 1)};
      // '=' after two characters must be followed by a second '='.
      if (got == 2) {
        while (si < s.size() && IsNewline(s[si])) ++si;
        if (si == s.size()) return {Bytes{}, Corrupt(s.size())};
        if (s[si] != '=') return {Bytes{}, Corrupt(si - 1)};
        ++si;
      }
      while (si < s.size() && IsNewline(s[si])) ++si;
      if (si < s.size()) return {Bytes{}, Corrupt(si)};  // text after the padding
      padded = true;
      break;
    }
    const uint32_t v = quantum[0] << 18 | quantum[1] << 12 | quantum[2] << 6 | quantum[3];
    out.push_back(static_cast<uint8_t>(v >> 16));
    if (got >= 3) out.push_back(static_cast<uint8_t>(v >> 8));
    if (got == 4) out.push_back(static_cast<uint8_t>(v));
    if (padded) return {std::move(out), Error()};
  }
}

}  // namespace utils
