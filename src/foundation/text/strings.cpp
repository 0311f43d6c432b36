#include "foundation/text/strings.h"

#include "foundation/core/utf8.h"

namespace utils {
namespace {

char Lower(char c) { return static_cast<char>(c | 0x20); }

// Underscores may stand only between digits, or between a base prefix and a digit.
bool UnderscoreOK(std::string_view s) {
  char saw = '^';  // ^ start, 0 digit or prefix, _ underscore, ! other
  size_t i = 0;
  if (!s.empty() && (s[0] == '-' || s[0] == '+')) s.remove_prefix(1);
  bool hex = false;
  if (s.size() >= 2 && s[0] == '0' && (Lower(s[1]) == 'b' || Lower(s[1]) == 'o' || Lower(s[1]) == 'x')) {
    i = 2;
    saw = '0';
    hex = Lower(s[1]) == 'x';
  }
  for (; i < s.size(); ++i) {
    const char c = s[i];
    if ((c >= '0' && c <= '9') || (hex && Lower(c) >= 'a' && Lower(c) <= 'f')) {
      saw = '0';
      continue;
    }
    if (c == '_') {
      if (saw != '0') return false;
      saw = '_';
      continue;
    }
    if (saw == '_') return false;
    saw = '!';
  }
  return saw != '_';
}

std::vector<char32_t> Runes(std::string_view s) {
  std::vector<char32_t> out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size();) {
    const DecodedRune d = DecodeRune(s, i);
    out.push_back(d.rune);
    i += d.size;
  }
  return out;
}

std::string FromRunes(const std::vector<char32_t>& runes, size_t from, size_t to) {
  std::string out;
  out.reserve(to - from);
  for (size_t i = from; i < to; ++i) AppendRune(out, runes[i]);
  return out;
}

}  // namespace

NumParse<uint64_t> StrconvParseUint(std::string_view s, int base, int bits) {
  if (s.empty()) return {0, NumErr::Syntax};
  if (bits < 1 || bits > 64) bits = 64;
  const std::string_view s0 = s;
  const bool base0 = base == 0;
  if (base0) {
    base = 10;
    if (s[0] == '0') {
      if (s.size() >= 3 && Lower(s[1]) == 'b') {
        base = 2;
        s.remove_prefix(2);
      } else if (s.size() >= 3 && Lower(s[1]) == 'o') {
        base = 8;
        s.remove_prefix(2);
      } else if (s.size() >= 3 && Lower(s[1]) == 'x') {
        base = 16;
        s.remove_prefix(2);
      } else {
        base = 8;
        s.remove_prefix(1);
      }
    }
  } else if (base < 2 || base > 36) {
    return {0, NumErr::Syntax};
  }
  const uint64_t max_val = bits == 64 ? UINT64_MAX : (uint64_t{1} << bits) - 1;
  const uint64_t cutoff = UINT64_MAX / static_cast<uint64_t>(base) + 1;  // smallest n with n*base overflowing
  bool underscores = false;
  uint64_t n = 0;
  for (char c : s) {
    unsigned d;
    if (c == '_' && base0) {
      underscores = true;
      continue;
    } else if (c >= '0' && c <= '9') {
      d = static_cast<unsigned>(c - '0');
    } else if (Lower(c) >= 'a' && Lower(c) <= 'z') {
      d = static_cast<unsigned>(Lower(c) - 'a' + 10);
    } else {
      return {0, NumErr::Syntax};
    }
    if (d >= static_cast<unsigned>(base)) return {0, NumErr::Syntax};
    if (n >= cutoff) return {max_val, NumErr::Range};
    n *= static_cast<uint64_t>(base);
    const uint64_t n1 = n + d;
    if (n1 < n || n1 > max_val) return {max_val, NumErr::Range};
    n = n1;
  }
  if (underscores && !UnderscoreOK(s0)) return {0, NumErr::Syntax};
  return {n, NumErr::None};
}

NumParse<int64_t> StrconvParseInt(std::string_view s, int base, int bits) {
  if (s.empty()) return {0, NumErr::Syntax};
  if (bits < 1 || bits > 64) bits = 64;
  bool neg = false;
  if (s[0] == '+') {
    s.remove_prefix(1);
  } else if (s[0] == '-') {
    neg = true;
    s.remove_prefix(1);
  }
  const NumParse<uint64_t> un = StrconvParseUint(s, base, 64);
  if (un.err == NumErr::Syntax) return {0, NumErr::Syntax};
  const uint64_t cutoff = uint64_t{1} << (bits - 1);
  if (!neg && (un.err == NumErr::Range || un.value >= cutoff)) {
    return {static_cast<int64_t>(cutoff - 1), NumErr::Range};
  }
  if (neg && (un.err == NumErr::Range || un.value > cutoff)) {
    return {static_cast<int64_t>(0 - cutoff), NumErr::Range};
  }
  const int64_t v = static_cast<int64_t>(neg ? 0 - un.value : un.value);
  return {v, NumErr::None};
}

int64_t StrToNumSuffix(std::string_view s, int64_t unit) {
  uint64_t mult = 1;
  std::string_view num = s;
  if (s.size() >= 2) {
    const auto u = static_cast<uint64_t>(unit);
    switch (s.back()) {
      case 'K':
      case 'k':
        mult = u;
        break;
      case 'M':
      case 'm':
        mult = u * u;
        break;
      case 'G':
      case 'g':
        mult = u * u * u;
        break;
      default:
        break;
    }
    if (s.back() == 'K' || s.back() == 'k' || s.back() == 'M' || s.back() == 'm' || s.back() == 'G' ||
        s.back() == 'g') {
      num.remove_suffix(1);
    }
  }
  const int64_t v = StrconvParseInt(num, 10, 32).value;
  // Unsigned arithmetic: an overflowing product wraps instead of being undefined.
  return static_cast<int64_t>(static_cast<uint64_t>(v) * mult);
}

int RangeStringSep2(std::string_view s, const std::function<bool(int, std::string_view)>& fn, char32_t sep1,
                    char32_t sep2) {
  int count = 0;
  std::string piece;
  for (size_t i = 0; i < s.size();) {
    const DecodedRune d = DecodeRune(s, i);
    i += d.size;
    if (d.rune == sep1 || d.rune == sep2) {
      const bool go_on = fn(count, piece);
      ++count;
      if (!go_on) return count;
      piece.clear();
    } else {
      AppendRune(piece, d.rune);
    }
  }
  if (!piece.empty()) {
    fn(count, piece);
    ++count;
  }
  return count;
}

std::pair<std::string, std::string> Split2Str(std::string_view s, std::string_view sep) {
  if (s.empty()) return {};
  if (sep.empty()) {
    const size_t n = DecodeRune(s, 0).size;
    return {std::string(s.substr(0, n)), std::string(s.substr(n))};
  }
  const size_t p = s.find(sep);
  if (p == std::string_view::npos) return {std::string(s), std::string()};
  return {std::string(s.substr(0, p)), std::string(s.substr(p + sep.size()))};
}

std::pair<std::string, std::string> CutPrefixFunc(std::string_view s, bool include,
                                                  const std::function<bool(char32_t)>& test) {
  const std::vector<char32_t> runes = Runes(s);
  for (size_t i = 0; i < runes.size(); ++i) {
    if (!test(runes[i])) continue;
    if (include) return {FromRunes(runes, 0, i + 1), FromRunes(runes, i + 1, runes.size())};
    if (i == 0) break;
    return {FromRunes(runes, 0, i), FromRunes(runes, i, runes.size())};
  }
  return {std::string(), std::string(s)};
}

std::pair<std::string, std::string> CutNPrefixFunc(std::string_view s, int n, bool include,
                                                   const std::function<bool(char32_t)>& test) {
  int seen = 0;
  return CutPrefixFunc(s, include, [&](char32_t r) {
    if (!test(r)) return false;
    if (seen == n) return true;
    ++seen;
    return false;
  });
}

std::pair<std::string, std::string> CutPrefixByRune(std::string_view s, int n, bool include, char32_t ch) {
  return CutNPrefixFunc(s, n, include, [ch](char32_t r) { return r == ch; });
}

std::string GetBetween(std::string_view s, std::string_view open, std::string_view close, int n) {
  // Guards against endless or pointless walks: two empty markers enclose only empty texts.
  if (n < 0 || (open.empty() && close.empty())) return {};
  std::string_view rest = s;
  for (int pair = 0;; ++pair) {
    const size_t p = rest.find(open);
    if (p == std::string_view::npos) return {};
    const std::string_view after = rest.substr(p + open.size());
    const size_t q = after.find(close);
    if (q == std::string_view::npos) return {};
    if (pair == n) return std::string(after.substr(0, q));
    rest = after.substr(q + close.size());
    if (rest.size() <= open.size()) return {};
  }
}

std::string ReplaceAll(std::string s, std::string_view from, std::string_view to) {
  if (from.empty()) return s;
  for (size_t pos = s.find(from); pos != std::string::npos; pos = s.find(from, pos + to.size())) {
    s.replace(pos, from.size(), to);
  }
  return s;
}

int CompareIgnoreCase(std::string_view a, std::string_view b) {
  const int c = ToLower(a).compare(ToLower(b));
  return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

int StrIndexIgnoreCase(std::string_view s, std::span<const std::string> list) {
  const std::string lowered = ToLower(s);
  for (size_t i = 0; i < list.size(); ++i) {
    if (ToLower(list[i]) == lowered) return static_cast<int>(i);
  }
  return -1;
}

int StrIndexIgnoreCase(std::string_view s, std::initializer_list<std::string_view> list) {
  const std::string lowered = ToLower(s);
  int i = 0;
  for (std::string_view e : list) {
    if (ToLower(e) == lowered) return i;
    ++i;
  }
  return -1;
}

std::string AddSuffixForWidth(std::string_view s, int width, std::string_view fill) {
  std::string out(s);
  if (width <= 0 || s.size() >= static_cast<size_t>(width)) return out;
  if (fill.empty()) fill = " ";
  const size_t need = static_cast<size_t>(width) - s.size();
  out.reserve(static_cast<size_t>(width));
  for (size_t k = 0; k < need; ++k) out += fill[k % fill.size()];
  return out;
}

Bytes TrimUtf8Buf(std::span<const uint8_t> bytes, int max) {
  Bytes out;
  if (max <= 0) return out;
  const size_t limit = static_cast<size_t>(max);
  const std::string_view s(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  for (size_t i = 0; i < s.size();) {
    const DecodedRune d = DecodeRune(s, i);
    if (d.rune == kRuneError && d.size == 1) {  // begins no valid, complete sequence: dropped
      ++i;
      continue;
    }
    if (out.size() + d.size > limit) break;
    out.insert(out.end(), bytes.begin() + static_cast<ptrdiff_t>(i),
               bytes.begin() + static_cast<ptrdiff_t>(i + d.size));
    i += d.size;
  }
  return out;
}

}  // namespace utils
