#include "foundation/text/escape.h"

#include "foundation/core/utf8.h"
#include "foundation/text/hex.h"

namespace utils {
namespace {

void AppendU16Escape(std::string& out, uint32_t unit) {
  out += "\\u";
  for (int shift = 12; shift >= 0; shift -= 4) out += kUpperHexDigits[(unit >> shift) & 0xF];
}

// Writes the two-character escape of r, or the \u00XX form of another control character; false
// when r needs no escape.
bool AppendJsonControlEscape(std::string& out, char32_t r) {
  switch (r) {
    case '\b':
      out += "\\b";
      return true;
    case '\t':
      out += "\\t";
      return true;
    case '\n':
      out += "\\n";
      return true;
    case '\f':
      out += "\\f";
      return true;
    case '\r':
      out += "\\r";
      return true;
    case '"':
      out += "\\\"";
      return true;
    case '\\':
      out += "\\\\";
      return true;
    default:
      // A raw control character would make the JSON string invalid.
      if (r < 0x20) {
        AppendU16Escape(out, r);
        return true;
      }
      return false;
  }
}

std::string EscapeJson(std::string_view s, bool escape_wide) {
  std::string out;
  out.reserve(s.size() + s.size() / 8 + 2);
  for (size_t i = 0; i < s.size();) {
    const DecodedRune d = DecodeRune(s, i);
    i += d.size;
    const char32_t r = d.rune;
    if (r < 0x80) {
      if (!AppendJsonControlEscape(out, r)) out += static_cast<char>(r);
    } else if (!escape_wide || r < 0x100) {
      AppendRune(out, r);
    } else if (r <= 0xFFFF) {
      AppendU16Escape(out, r);
    } else {
      const uint32_t v = r - 0x10000;
      AppendU16Escape(out, 0xD800 + (v >> 10));
      AppendU16Escape(out, 0xDC00 + (v & 0x3FF));
    }
  }
  return out;
}

}  // namespace

std::string EscapeSQLStr(std::string_view s) {
  std::string out;
  out.reserve(s.size() + 2);
  for (size_t i = 0; i < s.size();) {
    const DecodedRune d = DecodeRune(s, i);
    i += d.size;
    if (d.rune == '\'') {
      out += "''";
    } else if (d.rune < 0x80) {
      out += static_cast<char>(d.rune);
    } else {
      AppendRune(out, d.rune);
    }
  }
  return out;
}

std::string EscapeJsonStrSimple(std::string_view s) { return EscapeJson(s, false); }
std::string EscapeJsonStr(std::string_view s) { return EscapeJson(s, true); }

}  // namespace utils
