#include "foundation/variant/sprintf.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <iterator>

#include "foundation/core/utf8.h"
#include "foundation/variant/arg_text_hook.h"
#include "foundation/variant/field_table.h"

namespace utils {
namespace {

// The shortest decimal digits of v (no sign) and the position of the decimal point:
// v = 0.D * 10^dp.
void ShortestDigits(double v, int bits, std::string& digits, int& dp) {
  char buf[64];
  std::to_chars_result r = bits == 32 ? std::to_chars(buf, buf + sizeof buf, static_cast<float>(v),
                                                      std::chars_format::scientific)
                                      : std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific);
  const std::string_view s(buf, static_cast<size_t>(r.ptr - buf));
  const size_t e = s.find('e');
  digits.clear();
  for (size_t i = 0; i < e; ++i) {
    if (s[i] >= '0' && s[i] <= '9') digits += s[i];
  }
  int exp = 0;
  std::from_chars(s.data() + e + (s[e + 1] == '+' ? 2 : 1), s.data() + s.size(), exp);
  while (digits.size() > 1 && digits.back() == '0') digits.pop_back();
  dp = exp + 1;
  if (digits == "0") dp = 1;
}

std::string ExpForm(const std::string& digits, int dp, char e) {
  std::string out(1, digits[0]);
  if (digits.size() > 1) out += "." + digits.substr(1);
  const int exp = digits == "0" ? 0 : dp - 1;
  char buf[16];
  std::snprintf(buf, sizeof buf, "%c%c%02d", e, exp < 0 ? '-' : '+', exp < 0 ? -exp : exp);
  return out + buf;
}

std::string FixedForm(const std::string& digits, int dp) {
  if (dp <= 0) return "0." + std::string(static_cast<size_t>(-dp), '0') + digits;
  if (static_cast<size_t>(dp) >= digits.size()) return digits + std::string(dp - digits.size(), '0');
  return digits.substr(0, dp) + "." + digits.substr(dp);
}

struct Directive {
  bool minus = false, plus = false, sharp = false, zero = false, space = false;
  int width = -1;
  int prec = -1;
  char verb = 0;
};

class Formatter {
 public:
  explicit Formatter(std::string& out) : out_(out) {}

  void Value(const Directive& sp, const Variant& v) {
    using K = Variant::Kind;
    if (sp.verb == 'T') return Pad(sp, v.TypeName());
    if (sp.verb == 'p') return Pointer(sp, v);
    switch (v.kind()) {
      case K::None:
        if (sp.verb == 'v' || sp.verb == 's') return Pad(sp, sp.verb == 'v' ? "<nil>" : "%!s(<nil>)");
        return Pad(sp, Sprintf("%%!%c(<nil>)", sp.verb));
      case K::Bool:
        if (sp.verb == 'v' || sp.verb == 't') return Pad(sp, *v.Get<bool>() ? "true" : "false");
        return Bad(sp, v);
      case K::Int8: case K::Int16: case K::Int32: case K::Int64:
        return Integer(sp, v, v.AsInt64() < 0, v.AsInt64() < 0 ? 0 - v.AsUInt64() : v.AsUInt64());
      case K::UInt8: case K::UInt16: case K::UInt32: case K::UInt64:
        return Integer(sp, v, false, v.AsUInt64());
      case K::Float32: case K::Float64:
        return Float(sp, v, v.kind() == K::Float32 ? 32 : 64);
      case K::String:
        return Text(sp, v, *v.Get<std::string>());
      case K::Bytes: {
        const Bytes& b = *v.Get<Bytes>();
        if (sp.verb == 's' || sp.verb == 'q' || sp.verb == 'x' || sp.verb == 'X') {
          return Text(sp, v, std::string_view(reinterpret_cast<const char*>(b.data()), b.size()));
        }
        VariantList list(b.begin(), b.end());
        return List(sp, list);
      }
      case K::Time:
        return Text(sp, v, v.Get<Time>()->String());
      case K::Tree: {
        const TreeRef& t = *v.Get<TreeRef>();
        return Text(sp, v, t ? t->TextForm() : "<nil>");
      }
      case K::Error:
        return Text(sp, v, v.Get<Error>()->Ok() ? "<nil>" : v.Get<Error>()->Text());
      case K::Object: {
        if (sp.verb != 'v') return Bad(sp, v);
        const ObjectRef& o = *v.Get<ObjectRef>();
        return Pad(sp, o ? Address(o.get()) : "<nil>");
      }
      case K::Record:
        return Record(sp, v);
      case K::List:
        return List(sp, *v.Get<VariantList>());
      case K::Map: {
        out_ += "map[";
        bool first = true;
        for (const auto& [key, val] : *v.Get<VariantMap>()) {
          if (!first) out_ += ' ';
          first = false;
          Value(sp, Variant(key));
          out_ += ':';
          Value(sp, val);
        }
        out_ += ']';
        return;
      }
    }
  }

  void Pad(const Directive& sp, std::string_view s, bool numeric_zero = false) {
    if (sp.width < 0) {
      out_ += s;
      return;
    }
    const size_t n = RuneCount(s);
    if (n >= static_cast<size_t>(sp.width)) {
      out_ += s;
      return;
    }
    const size_t fill = static_cast<size_t>(sp.width) - n;
    if (sp.minus) {
      out_ += s;
      out_.append(fill, ' ');
    } else if (sp.zero && numeric_zero) {
      // Zeros go after the sign.
      size_t sign = (!s.empty() && (s[0] == '-' || s[0] == '+' || s[0] == ' ')) ? 1 : 0;
      out_ += s.substr(0, sign);
      out_.append(fill, '0');
      out_ += s.substr(sign);
    } else if (sp.zero) {
      out_.append(fill, '0');
      out_ += s;
    } else {
      out_.append(fill, ' ');
      out_ += s;
    }
  }

 private:
  void Bad(const Directive& sp, const Variant& v) {
    out_ += "%!";
    out_ += sp.verb;
    out_ += '(';
    out_ += v.TypeName();
    out_ += '=';
    Directive plain;
    plain.verb = 'v';
    Value(plain, v);
    out_ += ')';
  }

  static std::string Address(const void* p) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "0x%llx",
                  static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(p)));
    return buf;
  }

  void Pointer(const Directive& sp, const Variant& v) {
    const void* p = nullptr;
    if (auto* o = v.Get<ObjectRef>()) p = o->get();
    else if (auto* t = v.Get<TreeRef>()) p = t->get();
    else if (auto* r = v.Get<RecordRef>()) p = r->ptr.get();
    else return Bad(sp, v);
    Pad(sp, Address(p));
  }

  void Integer(const Directive& sp, const Variant& v, bool neg, uint64_t mag) {
    int base;
    switch (sp.verb) {
      case 'v': case 'd': base = 10; break;
      case 'x': case 'X': base = 16; break;
      case 'o': base = 8; break;
      case 'b': base = 2; break;
      case 'c': {
        std::string s;
        AppendRune(s, neg || mag > kMaxRune ? kRuneError : static_cast<char32_t>(mag));
        return Pad(sp, s);
      }
      case 'q': {
        std::string s;
        AppendRune(s, neg || mag > kMaxRune ? kRuneError : static_cast<char32_t>(mag));
        std::string q = Quote(s);
        q.front() = q.back() = '\'';
        if (s == "'") q = "'\\''";
        return Pad(sp, q);
      }
      case 'U': {
        char buf[32];
        std::snprintf(buf, sizeof buf, "U+%04llX", static_cast<unsigned long long>(mag));
        return Pad(sp, buf);
      }
      case 'f': case 'F': case 'e': case 'E': case 'g': case 'G': case 's': case 't':
      default:
        return Bad(sp, v);
    }
    static constexpr char kLower[] = "0123456789abcdef";
    static constexpr char kUpper[] = "0123456789ABCDEF";
    const char* digits_of = sp.verb == 'X' ? kUpper : kLower;
    char buf[64];  // room for 64 binary digits
    char* first = std::end(buf);
    do {
      *--first = digits_of[mag % base];
      mag /= base;
    } while (mag != 0);
    std::string digits(first, std::end(buf));
    if (sp.prec >= 0) {
      if (sp.prec == 0 && digits == "0") digits.clear();
      if (digits.size() < static_cast<size_t>(sp.prec)) digits.insert(0, sp.prec - digits.size(), '0');
    }
    std::string s;
    if (neg) s += '-';
    else if (sp.plus) s += '+';
    else if (sp.space) s += ' ';
    if (sp.sharp) {
      if (base == 16) s += sp.verb == 'X' ? "0X" : "0x";
      else if (base == 8 && digits[0] != '0') s += '0';
      else if (base == 2) s += "0b";
    }
    s += digits;
    Directive padded = sp;
    if (sp.prec >= 0) padded.zero = false;  // with a precision, zero padding is off (as in C)
    Pad(padded, s, true);
  }

  void Float(const Directive& sp, const Variant& v, int bits) {
    const double d = v.AsDouble();
    char fmt;
    int prec = sp.prec;
    switch (sp.verb) {
      case 'v': fmt = 'g'; prec = -1; break;
      case 'f': case 'F': fmt = 'f'; if (prec < 0) prec = 6; break;
      case 'e': case 'E': fmt = sp.verb; if (prec < 0) prec = 6; break;
      case 'g': case 'G': fmt = sp.verb; break;
      default: return Bad(sp, v);
    }
    std::string s = FormatFloat(d, fmt, prec, bits);
    if (std::isinf(d) || std::isnan(d)) {
      Directive nozero = sp;
      nozero.zero = false;
      if (std::isnan(d) && (sp.plus || sp.space)) s.insert(0, sp.plus ? "+" : " ");
      return Pad(nozero, s);
    }
    if (s[0] != '-') {
      if (sp.plus) s.insert(0, "+");
      else if (sp.space) s.insert(0, " ");
    }
    Pad(sp, s, true);
  }

  void Text(const Directive& sp, const Variant& v, std::string_view s) {
    switch (sp.verb) {
      case 'v': case 's': {
        if (sp.prec >= 0) {
          size_t i = 0;
          for (int n = 0; n < sp.prec && i < s.size(); ++n) i += DecodeRune(s, i).size;
          return Pad(sp, s.substr(0, i));
        }
        return Pad(sp, s);
      }
      case 'q':
        return Pad(sp, Quote(s));
      case 'x': case 'X': {
        const char* digits = sp.verb == 'X' ? "0123456789ABCDEF" : "0123456789abcdef";
        std::string hex;
        for (size_t i = 0; i < s.size(); ++i) {
          if (sp.space && i > 0) hex += ' ';
          const auto b = static_cast<unsigned char>(s[i]);
          hex += digits[b >> 4];
          hex += digits[b & 15];
        }
        return Pad(sp, hex);
      }
      default:
        return Bad(sp, v);
    }
  }

  void List(const Directive& sp, const VariantList& list) {
    out_ += '[';
    for (size_t i = 0; i < list.size(); ++i) {
      if (i) out_ += ' ';
      Value(sp, list[i]);
    }
    out_ += ']';
  }

  void Record(const Directive& sp, const Variant& v) {
    const RecordRef& r = *v.Get<RecordRef>();
    if (!r.ptr || !r.type) return Pad(sp, "<nil>");
    out_ += "&{";
    bool first = true;
    for (const FieldInfo& f : r.type->fields) {
      if (!first) out_ += ' ';
      first = false;
      Value(sp, f.get(r.ptr.get()));
    }
    out_ += '}';
  }

  std::string& out_;
};

// Reads a decimal number at format[i]; -1 when there is none.
int ReadNumber(std::string_view f, size_t& i) {
  if (i >= f.size() || f[i] < '0' || f[i] > '9') return -1;
  int n = 0;
  while (i < f.size() && f[i] >= '0' && f[i] <= '9') {
    if (n < 1000000) n = n * 10 + (f[i] - '0');
    ++i;
  }
  return n;
}

// A '*' width or precision taken from the arguments; -1 (and a note in out) when unusable.
int StarArg(std::span<const Variant> args, size_t& argi, std::string& out) {
  if (argi >= args.size()) {
    out += "%!(BADWIDTH)";
    return -1;
  }
  const Variant& v = args[argi++];
  if (!v.IsSignedInt() && !v.IsUnsignedInt()) {
    out += "%!(BADWIDTH)";
    return -1;
  }
  const int64_t n = v.AsInt64();
  return n < 0 || n > 1000000 ? -1 : static_cast<int>(n);
}

}  // namespace

std::string FormatFloat(double v, char fmt, int prec, int bits) {
  if (std::isnan(v)) return "NaN";
  if (std::isinf(v)) return v > 0 ? "+Inf" : "-Inf";
  if (bits == 32) v = static_cast<float>(v);
  if (prec >= 0) {
    char spec[8] = {'%', '.', '*', fmt, 0};
    const int n = std::snprintf(nullptr, 0, spec, prec, v);
    std::string out(static_cast<size_t>(n), '\0');
    std::snprintf(out.data(), out.size() + 1, spec, prec, v);
    return out;
  }
  std::string digits;
  int dp = 0;
  ShortestDigits(std::fabs(v), bits, digits, dp);
  const std::string sign = std::signbit(v) ? "-" : "";
  switch (fmt) {
    case 'e': case 'E':
      return sign + ExpForm(digits, dp, fmt);
    case 'f': case 'F':
      return sign + FixedForm(digits, dp);
    default: {
      const int exp = dp - 1;
      if (digits != "0" && (exp < -4 || exp >= 6)) return sign + ExpForm(digits, dp, fmt == 'G' ? 'E' : 'e');
      return sign + FixedForm(digits, dp);
    }
  }
}

std::string Quote(std::string_view s) {
  std::string out = "\"";
  for (size_t i = 0; i < s.size();) {
    const DecodedRune d = DecodeRune(s, i);
    const char32_t r = d.rune;
    if (r == kRuneError && d.size == 1) {
      out += Sprintf("\\x%02x", static_cast<unsigned char>(s[i]));
    } else if (r == '"' || r == '\\') {
      out += '\\';
      out += static_cast<char>(r);
    } else if (r >= 0x20 && r < 0x7F) {
      out += static_cast<char>(r);
    } else if (r < 0x80) {
      switch (r) {
        case '\a': out += "\\a"; break;
        case '\b': out += "\\b"; break;
        case '\f': out += "\\f"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        case '\v': out += "\\v"; break;
        default: out += Sprintf("\\x%02x", static_cast<unsigned>(r));
      }
    } else if (r < 0xA0 || r == 0xAD || (r >= 0x2028 && r <= 0x2029) || r == 0xFEFF ||
               (r >= 0xFFF9 && r <= 0xFFFB) || (r >= 0xE000 && r <= 0xF8FF)) {
      out += r < 0x10000 ? Sprintf("\\u%04x", static_cast<unsigned>(r)) : Sprintf("\\U%08x", static_cast<unsigned>(r));
    } else {
      out.append(s.substr(i, d.size));
    }
    i += d.size;
  }
  return out + "\"";
}

std::string SprintfList(std::string_view f, std::span<const Variant> args) {
  std::string out;
  out.reserve(f.size() + 16 * args.size());
  SprintfAppend(out, f, args);
  return out;
}

void SprintfAppend(std::string& out, std::string_view f, std::span<const Variant> args) {
  SprintfAppendHooked(out, f, args, nullptr);
}

void SprintfAppendHooked(std::string& out, std::string_view f, std::span<const Variant> args, ArgTextHook hook) {
  const auto hooked = [&](size_t from) {
    if (hook != nullptr) hook(out, from);
  };
  Formatter fm(out);
  size_t argi = 0;
  for (size_t i = 0; i < f.size();) {
    const size_t pct = f.find('%', i);
    if (pct == std::string_view::npos) {
      out.append(f.substr(i));
      break;
    }
    out.append(f.substr(i, pct - i));
    i = pct + 1;
    Directive sp;
    for (; i < f.size(); ++i) {
      const char c = f[i];
      if (c == '-') sp.minus = true;
      else if (c == '+') sp.plus = true;
      else if (c == '#') sp.sharp = true;
      else if (c == '0') sp.zero = !sp.minus;
      else if (c == ' ') sp.space = true;
      else break;
    }
    if (i < f.size() && f[i] == '*') {
      ++i;
      sp.width = StarArg(args, argi, out);
    } else {
      sp.width = ReadNumber(f, i);
    }
    if (i < f.size() && f[i] == '.') {
      ++i;
      if (i < f.size() && f[i] == '*') {
        ++i;
        sp.prec = StarArg(args, argi, out);
      } else {
        sp.prec = ReadNumber(f, i);
        if (sp.prec < 0) sp.prec = 0;
      }
    }
    if (sp.minus) sp.zero = false;
    if (i >= f.size()) {
      out += "%!(NOVERB)";
      break;
    }
    // A verb is one rune.
    const DecodedRune verb = DecodeRune(f, i);
    i += verb.size;
    if (verb.rune == '%') {
      out += '%';
      continue;
    }
    if (argi >= args.size()) {
      out += "%!";
      out.append(f.substr(i - verb.size, verb.size));
      out += "(MISSING)";
      continue;
    }
    if (verb.rune >= 0x80) {
      out += "%!";
      out.append(f.substr(i - verb.size, verb.size));
      const size_t from = out.size();
      out += "(" + args[argi].TypeName() + "=" + args[argi].String() + ")";
      hooked(from);
      ++argi;
      continue;
    }
    sp.verb = static_cast<char>(verb.rune);
    const size_t from = out.size();
    fm.Value(sp, args[argi++]);
    hooked(from);
  }
  if (argi < args.size()) {
    out += "%!(EXTRA ";
    for (size_t k = argi; k < args.size(); ++k) {
      if (k > argi) out += ", ";
      const size_t from = out.size();
      out += args[k].TypeName() + "=" + args[k].String();
      hooked(from);
    }
    out += ")";
  }
}

}  // namespace utils
