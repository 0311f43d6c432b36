// A strict JSON checker for tests: whether a text is exactly one valid JSON value (RFC 8259),
// and the decoding of a JSON string body, so that writers can be checked on any input.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace testsupport {

class JsonChecker {
 public:
  static bool Valid(std::string_view text) {
    JsonChecker c(text);
    c.Ws();
    if (!c.Value(0)) return false;
    c.Ws();
    return c.i_ == c.s_.size();
  }

  // The UTF-8 text of a JSON string body (without its quotes), or nothing when it is invalid.
  static std::optional<std::string> DecodeString(std::string_view body) {
    std::string quoted = "\"" + std::string(body) + "\"";
    JsonChecker c(quoted);
    std::string out;
    if (!c.String(&out) || c.i_ != quoted.size()) return std::nullopt;
    return out;
  }

 private:
  explicit JsonChecker(std::string_view s) : s_(s) {}

  bool Value(int depth) {
    if (depth > 64 || i_ >= s_.size()) return false;
    switch (s_[i_]) {
      case '{':
        return Object(depth);
      case '[':
        return Array(depth);
      case '"':
        return String(nullptr);
      case 't':
        return Word("true");
      case 'f':
        return Word("false");
      case 'n':
        return Word("null");
      default:
        return Number();
    }
  }
  bool Object(int depth) {
    ++i_;
    Ws();
    if (Peek('}')) return ++i_, true;
    for (;;) {
      Ws();
      if (!Peek('"') || !String(nullptr)) return false;
      Ws();
      if (!Peek(':')) return false;
      ++i_;
      Ws();
      if (!Value(depth + 1)) return false;
      Ws();
      if (Peek('}')) return ++i_, true;
      if (!Peek(',')) return false;
      ++i_;
    }
  }
  bool Array(int depth) {
    ++i_;
    Ws();
    if (Peek(']')) return ++i_, true;
    for (;;) {
      Ws();
      if (!Value(depth + 1)) return false;
      Ws();
      if (Peek(']')) return ++i_, true;
      if (!Peek(',')) return false;
      ++i_;
    }
  }
  bool Word(std::string_view w) {
    if (s_.substr(i_, w.size()) != w) return false;
    i_ += w.size();
    return true;
  }
  bool Digits() {
    const size_t start = i_;
    while (i_ < s_.size() && s_[i_] >= '0' && s_[i_] <= '9') ++i_;
    return i_ > start;
  }
  bool Number() {
    if (Peek('-')) ++i_;
    if (Peek('0')) {
      ++i_;
    } else if (!Digits()) {
      return false;
    }
    if (Peek('.')) {
      ++i_;
      if (!Digits()) return false;
    }
    if (Peek('e') || Peek('E')) {
      ++i_;
      if (Peek('+') || Peek('-')) ++i_;
      if (!Digits()) return false;
    }
    return true;
  }
  static int Hex(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  }
  bool U16(uint32_t& v) {
    if (s_.size() - i_ < 4) return false;
    v = 0;
    for (int k = 0; k < 4; ++k) {
      const int h = Hex(s_[i_++]);
      if (h < 0) return false;
      v = v << 4 | static_cast<uint32_t>(h);
    }
    return true;
  }
  static void Put(std::string* out, uint32_t r) {
    if (out == nullptr) return;
    if (r < 0x80) {
      *out += static_cast<char>(r);
    } else if (r < 0x800) {
      *out += static_cast<char>(0xC0 | r >> 6);
      *out += static_cast<char>(0x80 | (r & 0x3F));
    } else if (r < 0x10000) {
      *out += static_cast<char>(0xE0 | r >> 12);
      *out += static_cast<char>(0x80 | (r >> 6 & 0x3F));
      *out += static_cast<char>(0x80 | (r & 0x3F));
    } else {
      *out += static_cast<char>(0xF0 | r >> 18);
      *out += static_cast<char>(0x80 | (r >> 12 & 0x3F));
      *out += static_cast<char>(0x80 | (r >> 6 & 0x3F));
      *out += static_cast<char>(0x80 | (r & 0x3F));
    }
  }
  // One UTF-8 character at i_, strictly valid.
  bool Utf8(std::string* out) {
    const auto b0 = static_cast<unsigned char>(s_[i_]);
    int need;
    uint32_t r, min;
    if (b0 < 0x80)
      need = 0, r = b0, min = 0;
    else if (b0 >= 0xC2 && b0 <= 0xDF)
      need = 1, r = b0 & 0x1F, min = 0x80;
    else if (b0 >= 0xE0 && b0 <= 0xEF)
      need = 2, r = b0 & 0x0F, min = 0x800;
    else if (b0 >= 0xF0 && b0 <= 0xF4)
      need = 3, r = b0 & 0x07, min = 0x10000;
    else
      return false;
    if (s_.size() - i_ - 1 < static_cast<size_t>(need)) return false;
    for (int k = 1; k <= need; ++k) {
      const auto b = static_cast<unsigned char>(s_[i_ + static_cast<size_t>(k)]);
      if ((b & 0xC0) != 0x80) return false;
      r = r << 6 | (b & 0x3F);
    }
    if (r < min || r > 0x10FFFF || (r >= 0xD800 && r <= 0xDFFF)) return false;
    i_ += static_cast<size_t>(need) + 1;
    Put(out, r);
    return true;
  }
  bool String(std::string* out) {
    ++i_;  // opening quote
    while (i_ < s_.size()) {
      const char c = s_[i_];
      if (c == '"') return ++i_, true;
      if (static_cast<unsigned char>(c) < 0x20) return false;
      if (c != '\\') {
        if (!Utf8(out)) return false;
        continue;
      }
      if (++i_ >= s_.size()) return false;
      const char e = s_[i_++];
      uint32_t r;
      switch (e) {
        case '"':
          r = '"';
          break;
        case '\\':
          r = '\\';
          break;
        case '/':
          r = '/';
          break;
        case 'b':
          r = '\b';
          break;
        case 'f':
          r = '\f';
          break;
        case 'n':
          r = '\n';
          break;
        case 'r':
          r = '\r';
          break;
        case 't':
          r = '\t';
          break;
        case 'u': {
          if (!U16(r)) return false;
          if (r >= 0xD800 && r <= 0xDBFF) {
            uint32_t lo;
            if (s_.substr(i_, 2) != "\\u") return false;
            i_ += 2;
            if (!U16(lo) || lo < 0xDC00 || lo > 0xDFFF) return false;
            r = 0x10000 + ((r - 0xD800) << 10) + (lo - 0xDC00);
          } else if (r >= 0xDC00 && r <= 0xDFFF) {
            return false;
          }
          break;
        }
        default:
          return false;
      }
      Put(out, r);
    }
    return false;
  }
  void Ws() {
    while (i_ < s_.size() && (s_[i_] == ' ' || s_[i_] == '\t' || s_[i_] == '\n' || s_[i_] == '\r')) ++i_;
  }
  bool Peek(char c) const { return i_ < s_.size() && s_[i_] == c; }

  std::string_view s_;
  size_t i_ = 0;
};

}  // namespace testsupport
