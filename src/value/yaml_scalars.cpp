#include "value/yaml_scalars.h"

#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>

#include "foundation/core/utf8.h"

namespace qjsvalue::yaml {
namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

int DigitValue(char c) {
  if (IsDigit(c)) return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return 99;
}

// digits (with '_' between them allowed, at least one digit) in the base, into v.
bool Digits(std::string_view s, int base, double& v) {
  v = 0;
  bool any = false;
  for (const char c : s) {
    if (c == '_') continue;
    const int d = DigitValue(c);
    if (d >= base) return false;
    v = v * base + d;
    any = true;
  }
  return any;
}

// A decimal number text without '_' read exactly rounded; false when it is none.
bool Decimal(std::string_view s, double& v) {
  std::string clean;
  for (const char c : s)
    if (c != '_') clean += c;
  if (clean.empty()) return false;
  const auto r = std::from_chars(clean.data(), clean.data() + clean.size(), v);
  return r.ec == std::errc() && r.ptr == clean.data() + clean.size();
}

// Base 60: "1:30" is 90, "1:30.5" 90.5; each part after the first is [0-5]?[0-9].
bool Sexagesimal(std::string_view s, bool fraction, double& v) {
  v = 0;
  size_t colon = s.find(':');
  if (colon == std::string_view::npos || colon == 0) return false;
  if (!IsDigit(s[0]) || !Digits(s.substr(0, colon), 10, v)) return false;
  s.remove_prefix(colon + 1);
  for (;;) {
    colon = s.find(':');
    std::string_view part = s.substr(0, colon);
    std::string_view frac;
    if (colon == std::string_view::npos && fraction) {
      const size_t dot = part.find('.');
      if (dot == std::string_view::npos) return false;
      frac = part.substr(dot);
      part = part.substr(0, dot);
    }
    if (part.empty() || part.size() > 2 || !IsDigit(part.back()) || (part.size() == 2 && (part[0] < '0' || part[0] > '5')))
      return false;
    double p = 0;
    Digits(part, 10, p);
    v = v * 60 + p;
    if (colon == std::string_view::npos) {
      double f = 0;
      if (frac.size() > 1 && !Decimal(frac, f)) return false;
      v += f;
      return true;
    }
    s.remove_prefix(colon + 1);
  }
}

// The digits (valid in the base, '_' between them) as a signed 64-bit integer; false when the
// value does not fit one.
bool ExactDigits(std::string_view s, int base, bool negative, int64_t& out) {
  constexpr uint64_t kMagnitudeMax = uint64_t{1} << 63;  // of INT64_MIN
  uint64_t v = 0;
  for (const char c : s) {
    if (c == '_') continue;
    const auto d = static_cast<uint64_t>(DigitValue(c));
    if (v > (kMagnitudeMax - d) / static_cast<uint64_t>(base)) return false;
    v = v * static_cast<uint64_t>(base) + d;
  }
  if (!negative && v == kMagnitudeMax) return false;
  out = negative ? static_cast<int64_t>(~v + 1) : static_cast<int64_t>(v);
  return true;
}

bool Integer(std::string_view s, double& v, std::optional<int64_t>& exact) {
  bool negative = false;
  if (!s.empty() && (s[0] == '+' || s[0] == '-')) {
    negative = s[0] == '-';
    s.remove_prefix(1);
  }
  if (s.empty() || !IsDigit(s[0])) return false;
  int base = 10;  // 60 for base 60
  std::string_view digits = s;
  if (s.starts_with("0b") || s.starts_with("0x")) {
    base = s[1] == 'b' ? 2 : 16;
    digits = s.substr(2);
  } else if (s[0] == '0' && s.size() > 1) {
    base = 8;
    digits = s.substr(1);
  } else if (s.find(':') != std::string_view::npos) {
    base = 60;
  }
  bool ok = false;
  if (base == 60) {
    ok = Sexagesimal(s, false, v);
  } else if (base != 10) {
    ok = Digits(digits, base, v);
  } else {
    ok = s.find_first_not_of("0123456789_") == std::string_view::npos && Decimal(s, v);
  }
  if (!ok) return false;
  // From 2^53 up a double changes most integers (the identifier 8479388393248090813 became
  // ...091136): those that fit 64 bits are kept exactly.
  int64_t i = 0;
  if (base != 60 && v >= 0x1p53 && ExactDigits(digits, base, negative, i)) exact = i;
  if (negative) v = -v;
  return true;
}

bool Float(std::string_view s, double& v) {
  if (s == ".nan" || s == ".NaN" || s == ".NAN") {
    v = std::numeric_limits<double>::quiet_NaN();
    return true;
  }
  std::string_view body = s;
  bool negative = false;
  if (!body.empty() && (body[0] == '+' || body[0] == '-')) {
    negative = body[0] == '-';
    body.remove_prefix(1);
  }
  if (body == ".inf" || body == ".Inf" || body == ".INF") {
    v = negative ? -std::numeric_limits<double>::infinity() : std::numeric_limits<double>::infinity();
    return true;
  }
  if (body.empty()) return false;
  if (body[0] == '.') {  // ".5": no sign before it in YAML 1.1
    if (body.size() < 2 || !IsDigit(body[1]) || body.size() != s.size()) return false;
  } else if (!IsDigit(body[0])) {
    return false;
  }
  const size_t dot = body.find('.');
  if (dot == std::string_view::npos) return false;
  if (body.substr(0, dot).find(':') != std::string_view::npos) {
    if (!Sexagesimal(body, true, v)) return false;
  } else {
    // digits '.' digits, then an exponent that carries its sign: e+5, E-07.
    const size_t exponent = body.find_first_of("eE");
    if (exponent != std::string_view::npos && exponent < dot) return false;  // "1e5.0" is no float
    const std::string_view mantissa = body.substr(0, exponent);
    if (mantissa.substr(0, dot).find_first_not_of("0123456789_") != std::string_view::npos ||
        mantissa.substr(dot + 1).find_first_not_of("0123456789_") != std::string_view::npos)
      return false;
    if (mantissa.size() < body.size()) {
      const std::string_view exp = body.substr(mantissa.size() + 1);
      if (exp.size() < 2 || (exp[0] != '+' && exp[0] != '-') ||
          exp.substr(1).find_first_not_of("0123456789") != std::string_view::npos)
        return false;
    }
    if (!Decimal(body, v)) return false;
  }
  if (negative) v = -v;
  return true;
}

constexpr std::array<std::string_view, 4> kNull = {"~", "null", "Null", "NULL"};
constexpr std::array<std::string_view, 9> kTrue = {"true", "True", "TRUE", "yes", "Yes", "YES", "on", "On", "ON"};
constexpr std::array<std::string_view, 9> kFalse = {"false", "False", "FALSE", "no", "No", "NO", "off", "Off", "OFF"};

template <size_t N>
bool OneOf(std::string_view s, const std::array<std::string_view, N>& words) {
  for (const std::string_view w : words)
    if (s == w) return true;
  return false;
}

bool HexRune(std::string_view s, size_t at, size_t digits, std::string& out) {
  if (s.size() - at < digits) return false;
  uint32_t v = 0;
  for (size_t i = 0; i < digits; ++i) {
    const int d = DigitValue(s[at + i]);
    if (d > 15) return false;
    v = v << 4 | static_cast<uint32_t>(d);
  }
  utils::AppendRune(out, v);  // a surrogate half or a code beyond U+10FFFF becomes U+FFFD
  return true;
}

}  // namespace

Resolved ResolvePlain(std::string_view s) {
  if (OneOf(s, kNull)) return {PlainKind::kNull};
  if (OneOf(s, kTrue)) return {PlainKind::kTrue};
  if (OneOf(s, kFalse)) return {PlainKind::kFalse};
  double v = 0;
  std::optional<int64_t> exact;
  if (Integer(s, v, exact))
    return exact ? Resolved{PlainKind::kInteger, 0, *exact} : Resolved{PlainKind::kNumber, v};
  if (Float(s, v)) return {PlainKind::kNumber, v};
  return {PlainKind::kText};
}

size_t ClosingQuote(std::string_view s, char quote, size_t from) {
  for (size_t i = from; i < s.size(); ++i) {
    if (quote == '"' && s[i] == '\\') {
      ++i;
    } else if (s[i] == quote) {
      if (quote == '\'' && i + 1 < s.size() && s[i + 1] == '\'') ++i;
      else return i;
    }
  }
  return std::string_view::npos;
}

bool DecodeQuoted(std::string_view s, std::string& out, size_t& end) {
  out.clear();
  const char quote = s[0];
  for (size_t i = 1; i < s.size(); ++i) {
    const char c = s[i];
    if (c == quote) {
      if (quote == '\'' && i + 1 < s.size() && s[i + 1] == '\'') {  // '' stands for '
        out += '\'';
        ++i;
        continue;
      }
      end = i + 1;
      return true;
    }
    if (c != '\\' || quote == '\'') {
      out += c;
      continue;
    }
    if (++i >= s.size()) return false;
    switch (s[i]) {
      case '0': out += '\0'; break;
      case 'a': out += '\a'; break;
      case 'b': out += '\b'; break;
      case 't': case '\t': out += '\t'; break;
      case 'n': out += '\n'; break;
      case 'v': out += '\v'; break;
      case 'f': out += '\f'; break;
      case 'r': out += '\r'; break;
      case 'e': out += '\x1B'; break;
      case ' ': case '"': case '/': case '\\': out += s[i]; break;
      case 'N': out += "\xC2\x85"; break;
      case '_': out += "\xC2\xA0"; break;
      case 'L': out += "\xE2\x80\xA8"; break;
      case 'P': out += "\xE2\x80\xA9"; break;
      case 'x': if (!HexRune(s, i + 1, 2, out)) return false; i += 2; break;
      case 'u': if (!HexRune(s, i + 1, 4, out)) return false; i += 4; break;
      case 'U': if (!HexRune(s, i + 1, 8, out)) return false; i += 8; break;
      default: return false;
    }
  }
  return false;
}

}  // namespace qjsvalue::yaml
