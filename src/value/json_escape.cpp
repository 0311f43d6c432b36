#include "value/json_escape.h"

#include <array>
#include <cstdint>
#include <cstring>

#include "foundation/core/utf8.h"

namespace QjCommonLib {
namespace {

constexpr char kHex[] = "0123456789ABCDEF";

// Whether none of the eight bytes at p needs a look: each is ASCII and neither a control, a
// quote nor a backslash. A byte below 0x20 (or zero after the xor with a quote or a backslash)
// borrows into its high bit; the bytes above 0x7F have theirs set.
bool EightPlain(const unsigned char* p) {
  constexpr uint64_t kOnes = 0x0101010101010101u;
  uint64_t v;
  std::memcpy(&v, p, 8);
  const uint64_t quote = v ^ (kOnes * '"');
  const uint64_t backslash = v ^ (kOnes * '\\');
  const uint64_t special = ((v - kOnes * 0x20) & ~v) | ((quote - kOnes) & ~quote) | ((backslash - kOnes) & ~backslash) | v;
  return (special & (kOnes * 0x80)) == 0;
}

// The size of the valid UTF-8 sequence at p (left bytes, the first above 0x7F), 0 when it is
// none: a bad lead byte, a truncated or overlong sequence, a surrogate or beyond U+10FFFF.
size_t Utf8SequenceSize(const unsigned char* p, size_t left) {
  const unsigned char c = p[0];
  const auto follows = [p, left](size_t k, unsigned char lo, unsigned char hi) {
    return k < left && p[k] >= lo && p[k] <= hi;
  };
  if (c >= 0xC2 && c <= 0xDF) return follows(1, 0x80, 0xBF) ? 2 : 0;
  if (c >= 0xE0 && c <= 0xEF) {
    const bool ok = follows(1, c == 0xE0 ? 0xA0 : 0x80, c == 0xED ? 0x9F : 0xBF) && follows(2, 0x80, 0xBF);
    return ok ? 3 : 0;
  }
  if (c >= 0xF0 && c <= 0xF4) {
    const bool ok = follows(1, c == 0xF0 ? 0x90 : 0x80, c == 0xF4 ? 0x8F : 0xBF) && follows(2, 0x80, 0xBF) &&
                    follows(3, 0x80, 0xBF);
    return ok ? 4 : 0;
  }
  return 0;
}

bool IsSurrogate(uint32_t v, uint32_t first) { return v >= first && v <= first + 0x3FF; }

void AppendU4(std::string& dst, uint32_t v) {
  const char esc[6] = {'\\', 'u', kHex[(v >> 12) & 15], kHex[(v >> 8) & 15], kHex[(v >> 4) & 15], kHex[v & 15]};
  dst.append(esc, 6);
}

void AppendControl(std::string& dst, unsigned char c) {
  switch (c) {
    case '\b': dst.append("\\b", 2); return;
    case '\t': dst.append("\\t", 2); return;
    case '\n': dst.append("\\n", 2); return;
    case '\f': dst.append("\\f", 2); return;
    case '\r': dst.append("\\r", 2); return;
    case '"': dst.append("\\\"", 2); return;
    case '\\': dst.append("\\\\", 2); return;
    default: AppendU4(dst, c); return;  // other controls: \u00XX keeps the text valid JSON
  }
}

bool IsHex(unsigned char c) { return (c >= '0' && c <= '9') || ((c | 0x20) >= 'a' && (c | 0x20) <= 'f'); }
uint32_t HexValue(unsigned char c) { return c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10; }

size_t PutRune(char* out, char32_t r) {
  if (r > utils::kMaxRune || (r >= 0xD800 && r <= 0xDFFF)) r = utils::kRuneError;
  if (r < 0x80) {
    out[0] = static_cast<char>(r);
    return 1;
  }
  if (r < 0x800) {
    out[0] = static_cast<char>(0xC0 | (r >> 6));
    out[1] = static_cast<char>(0x80 | (r & 0x3F));
    return 2;
  }
  if (r < 0x10000) {
    out[0] = static_cast<char>(0xE0 | (r >> 12));
    out[1] = static_cast<char>(0x80 | ((r >> 6) & 0x3F));
    out[2] = static_cast<char>(0x80 | (r & 0x3F));
    return 3;
  }
  out[0] = static_cast<char>(0xF0 | (r >> 18));
  out[1] = static_cast<char>(0x80 | ((r >> 12) & 0x3F));
  out[2] = static_cast<char>(0x80 | ((r >> 6) & 0x3F));
  out[3] = static_cast<char>(0x80 | (r & 0x3F));
  return 4;
}

// Reads exactly four hex digits at raw[i]; false when they are not there.
bool ReadHex4(std::string_view raw, size_t i, uint32_t& v) {
  if (i > raw.size() || raw.size() - i < 4) return false;
  v = 0;
  for (size_t k = 0; k < 4; ++k) {
    const auto c = static_cast<unsigned char>(raw[i + k]);
    if (!IsHex(c)) return false;
    v = v << 4 | HexValue(c);
  }
  return true;
}

}  // namespace

void EscapeJsonbyte(std::string_view s, bool escape_non_ascii, std::string& dst) {
  if (dst.empty()) dst.reserve(s.size() * 2);
  size_t i = 0;
  while (i < s.size()) {
    size_t run = i;
    while (run < s.size() && !kJsonByteNeedsLook[static_cast<unsigned char>(s[run])]) ++run;
    dst.append(s.data() + i, run - i);
    i = run;
    if (i >= s.size()) break;
    const auto c = static_cast<unsigned char>(s[i]);
    if (c < 0x80) {
      AppendControl(dst, c);
      ++i;
      continue;
    }
    const utils::DecodedRune d = utils::DecodeRune(s, i);
    if (!escape_non_ascii) {
      if (d.rune == utils::kRuneError && d.size == 1) dst.append("\xEF\xBF\xBD", 3);
      else dst.append(s.data() + i, d.size);
    } else if (d.rune > 0xFFFF) {
      // A surrogate pair, so that every JSON reader (ours included) gets the character back.
      const uint32_t v = d.rune - 0x10000;
      AppendU4(dst, 0xD800 + (v >> 10));
      AppendU4(dst, 0xDC00 + (v & 0x3FF));
    } else {
      AppendU4(dst, d.rune);
    }
    i += d.size;
  }
}

namespace {

// The size of the valid piece of JSON string text at raw[i], a byte that needs a look
// (kJsonByteNeedsLook): a UTF-8 sequence or an escape JSON knows (a surrogate half only in a
// pair); 0 when what is there is none (a control character, a bare quote, invalid UTF-8,
// another escape).
size_t SpecialSize(std::string_view raw, size_t i) {
  const size_t n = raw.size();
  const auto c = static_cast<unsigned char>(raw[i]);
  if (c >= 0x80) return Utf8SequenceSize(reinterpret_cast<const unsigned char*>(raw.data()) + i, n - i);
  if (c != '\\' || i + 1 >= n) return 0;
  switch (raw[i + 1]) {
    case '"': case '\\': case '/': case 'b': case 'f': case 'n': case 'r': case 't': return 2;
    case 'u': break;
    default: return 0;
  }
  uint32_t v = 0;
  if (!ReadHex4(raw, i + 2, v) || IsSurrogate(v, 0xDC00)) return 0;
  if (!IsSurrogate(v, 0xD800)) return 6;
  uint32_t low = 0;
  const size_t j = i + 6;
  if (j + 1 >= n || raw[j] != '\\' || raw[j + 1] != 'u' || !ReadHex4(raw, j + 2, low) || !IsSurrogate(low, 0xDC00))
    return 0;
  return 12;
}

// Whether raw is valid JSON string text; with kCopy its bytes are copied to out as they are
// checked (eight at a time where they need no look), so a writer checks and copies in one pass.
template <bool kCopy>
bool ScanJsonStringText(std::string_view raw, char* out) {
  const size_t n = raw.size();
  const auto* bytes = reinterpret_cast<const unsigned char*>(raw.data());
  size_t i = 0;
  while (i < n) {
    while (n - i >= 8 && EightPlain(bytes + i)) {
      if constexpr (kCopy) std::memcpy(out + i, bytes + i, 8);
      i += 8;
    }
    const size_t from = i;
    while (i < n && !kJsonByteNeedsLook[bytes[i]]) ++i;
    if (i < n) {
      const size_t size = SpecialSize(raw, i);
      if (size == 0) return false;
      i += size;
    }
    if constexpr (kCopy)
      for (size_t k = from; k < i; ++k) out[k] = static_cast<char>(bytes[k]);
  }
  return true;
}

}  // namespace

bool IsJsonStringText(std::string_view raw) { return ScanJsonStringText<false>(raw, nullptr); }

bool CopyJsonStringText(std::string_view raw, char* out) { return ScanJsonStringText<true>(raw, out); }

void AppendJsonStringText(std::string_view raw, bool escape_non_ascii, std::string& dst) {
  if (IsJsonStringText(raw)) {
    dst.append(raw);
    return;
  }
  std::string plain(raw.size(), '\0');
  plain.resize(UnEscapeInto(raw, plain.data()));
  EscapeJsonbyte(plain, escape_non_ascii, dst);
}

size_t UnEscapeInto(std::string_view raw, char* out) {
  size_t o = 0;
  size_t i = 0;
  const size_t n = raw.size();
  while (i < n) {
    const void* bs = std::memchr(raw.data() + i, '\\', n - i);
    const size_t stop = bs ? static_cast<size_t>(static_cast<const char*>(bs) - raw.data()) : n;
    std::memcpy(out + o, raw.data() + i, stop - i);
    o += stop - i;
    i = stop;
    if (i >= n) break;
    if (i + 1 >= n) {  // a trailing backslash stays
      out[o++] = '\\';
      break;
    }
    const char e = raw[i + 1];
    i += 2;
    switch (e) {
      case '"': case '\'': case '/': case '\\': out[o++] = e; break;
      case 'a': out[o++] = '\a'; break;
      case 'b': out[o++] = '\b'; break;
      case 'f': out[o++] = '\f'; break;
      case 'n': out[o++] = '\n'; break;
      case 'r': out[o++] = '\r'; break;
      case 't': out[o++] = '\t'; break;
      case 'v': out[o++] = '\v'; break;
      case 'u': {
        uint32_t v = 0;
        size_t digits = 0;
        while (digits < 4 && i < n && IsHex(static_cast<unsigned char>(raw[i]))) {
          v = v << 4 | HexValue(static_cast<unsigned char>(raw[i]));
          ++i;
          ++digits;
        }
        if (digits == 0) {
          out[o++] = 'u';
          break;
        }
        uint32_t low = 0;
        if (IsSurrogate(v, 0xD800) && i + 1 < n && raw[i] == '\\' && raw[i + 1] == 'u' && ReadHex4(raw, i + 2, low) &&
            IsSurrogate(low, 0xDC00)) {
          // Combine the two halves, as written by EscapeJsonbyte and by other JSON writers.
          v = 0x10000 + ((v - 0xD800) << 10) + (low - 0xDC00);
          i += 6;
        }
        o += PutRune(out + o, v);
        break;
      }
      default:
        out[o++] = '\\';
        out[o++] = e;
        break;
    }
  }
  return o;
}

std::string UnEscapeStr(std::string_view raw) {
  std::string out(raw.size(), '\0');
  out.resize(UnEscapeInto(raw, out.data()));
  return out;
}

void Binary2Hex(std::string_view bytes, std::string& dst) {
  const size_t at = dst.size();
  dst.resize(at + bytes.size() * 2);
  char* p = dst.data() + at;
  for (const char ch : bytes) {
    const auto b = static_cast<unsigned char>(ch);
    *p++ = kHex[b >> 4];
    *p++ = kHex[b & 15];
  }
}

}  // namespace QjCommonLib
