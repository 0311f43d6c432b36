#include "foundation/core/utf8.h"

namespace utils {

DecodedRune DecodeRune(std::string_view s, size_t i) {
  if (i >= s.size()) return {kRuneError, 0};
  const auto b0 = static_cast<unsigned char>(s[i]);
  if (b0 < 0x80) return {b0, 1};
  size_t need;
  char32_t r;
  char32_t min;
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    need = 1, r = b0 & 0x1F, min = 0x80;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    need = 2, r = b0 & 0x0F, min = 0x800;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    need = 3, r = b0 & 0x07, min = 0x10000;
  } else {
    return {kRuneError, 1};
  }
  if (s.size() - i - 1 < need) return {kRuneError, 1};
  for (size_t k = 1; k <= need; ++k) {
    const auto b = static_cast<unsigned char>(s[i + k]);
    if ((b & 0xC0) != 0x80) return {kRuneError, 1};
    r = (r << 6) | (b & 0x3F);
  }
  if (r < min || r > kMaxRune || (r >= 0xD800 && r <= 0xDFFF)) return {kRuneError, 1};
  return {r, need + 1};
}

void AppendRune(std::string& out, char32_t r) {
  if (r > kMaxRune || (r >= 0xD800 && r <= 0xDFFF)) r = kRuneError;
  if (r < 0x80) {
    out += static_cast<char>(r);
  } else if (r < 0x800) {
    out += static_cast<char>(0xC0 | (r >> 6));
    out += static_cast<char>(0x80 | (r & 0x3F));
  } else if (r < 0x10000) {
    out += static_cast<char>(0xE0 | (r >> 12));
    out += static_cast<char>(0x80 | ((r >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (r & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (r >> 18));
    out += static_cast<char>(0x80 | ((r >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((r >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (r & 0x3F));
  }
}

size_t RuneCount(std::string_view s) {
  size_t n = 0;
  for (size_t i = 0; i < s.size(); i += DecodeRune(s, i).size) ++n;
  return n;
}

bool ValidUTF8(std::string_view s) {
  for (size_t i = 0; i < s.size();) {
    const DecodedRune d = DecodeRune(s, i);
    if (d.rune == kRuneError && d.size == 1) return false;
    i += d.size;
  }
  return true;
}

char32_t ToLowerRune(char32_t r) {
  if (r < 0x80) return (r >= 'A' && r <= 'Z') ? r + 32 : r;
  // Ranges where upper and lower case stand a fixed distance apart.
  struct Span {
    char32_t lo, hi;
    int delta;
  };
  static constexpr Span kSpans[] = {
      {0x00C0, 0x00D6, 32},  {0x00D8, 0x00DE, 32},  {0x0388, 0x038A, 37},  {0x038E, 0x038F, 63},
      {0x0391, 0x03A1, 32},  {0x03A3, 0x03AB, 32},  {0x0400, 0x040F, 80},  {0x0410, 0x042F, 32},
      {0x0531, 0x0556, 48},  {0x10A0, 0x10C5, 7264}, {0x1F08, 0x1F0F, -8}, {0x1F18, 0x1F1D, -8},
      {0x1F28, 0x1F2F, -8},  {0x1F38, 0x1F3F, -8},  {0x1F48, 0x1F4D, -8},  {0x1F68, 0x1F6F, -8},
      {0x2160, 0x216F, 16},  {0x24B6, 0x24CF, 26},  {0xFF21, 0xFF3A, 32},
  };
  for (const Span& s : kSpans) {
    if (r >= s.lo && r <= s.hi) return static_cast<char32_t>(static_cast<int>(r) + s.delta);
  }
  // Ranges where an upper-case letter is followed by its lower-case form.
  struct Pairs {
    char32_t lo, hi;  // upper-case letters sit at even offsets from lo
  };
  static constexpr Pairs kPairs[] = {
      {0x0100, 0x012F}, {0x0132, 0x0137}, {0x014A, 0x0177}, {0x0182, 0x0185}, {0x01A0, 0x01A5},
      {0x01DE, 0x01EF}, {0x01F8, 0x021F}, {0x0222, 0x0233}, {0x03D8, 0x03EF}, {0x0460, 0x0481},
      {0x048A, 0x04BF}, {0x04D0, 0x052F}, {0x1E00, 0x1E95}, {0x1EA0, 0x1EFF}, {0x0139, 0x0148}, {0x0179, 0x017E},
      {0x01B3, 0x01B6}, {0x01CD, 0x01DC}, {0x04C1, 0x04CE},
  };
  for (const Pairs& p : kPairs) {
    if (r >= p.lo && r <= p.hi) return ((r - p.lo) % 2 == 0) ? r + 1 : r;
  }
  switch (r) {
    case 0x0178: return 0x00FF;
    case 0x0181: return 0x0253;
    case 0x0186: return 0x0254;
    case 0x0189: return 0x0256;
    case 0x018A: return 0x0257;
    case 0x018F: return 0x0259;
    case 0x0190: return 0x025B;
    case 0x0193: return 0x0260;
    case 0x0194: return 0x0263;
    case 0x0196: return 0x0269;
    case 0x0197: return 0x0268;
    case 0x019C: return 0x026F;
    case 0x019D: return 0x0272;
    case 0x01C4: case 0x01C5: return 0x01C6;
    case 0x01C7: case 0x01C8: return 0x01C9;
    case 0x01CA: case 0x01CB: return 0x01CC;
    case 0x01F1: case 0x01F2: return 0x01F3;
    case 0x0386: return 0x03AC;
    case 0x038C: return 0x03CC;
    case 0x1E9E: return 0x00DF;
    case 0x2126: return 0x03C9;
    case 0x212A: return 'k';
    case 0x212B: return 0x00E5;
    default: return r;
  }
}

std::string ToLower(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size();) {
    const DecodedRune d = DecodeRune(s, i);
    if (d.rune < 0x80) {
      out += static_cast<char>(ToLowerRune(d.rune));
    } else {
      AppendRune(out, ToLowerRune(d.rune));
    }
    i += d.size;
  }
  return out;
}

}  // namespace utils
