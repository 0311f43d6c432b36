#include "platform/sqldb/internal/value_text.h"

#include <charconv>
#include <cstdio>

namespace platform::sqldb::internal {
namespace {

// Reads exactly n digits at s[pos].
bool Digits(std::string_view s, size_t pos, size_t n, int& out) {
  if (pos + n > s.size()) return false;
  out = 0;
  for (size_t i = pos; i < pos + n; ++i) {
    if (s[i] < '0' || s[i] > '9') return false;
    out = out * 10 + (s[i] - '0');
  }
  return true;
}

}  // namespace

std::string DateTimeText(const DateTime& t) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%04lld-%02d-%02d %02d:%02d:%02d", static_cast<long long>(t.year), t.month, t.day,
                t.hour, t.minute, t.second);
  std::string out = buf;
  if (t.nanosecond != 0) {
    std::snprintf(buf, sizeof buf, ".%09d", static_cast<int>(t.nanosecond));
    std::string frac = buf;
    while (frac.back() == '0') frac.pop_back();
    out += frac;
  }
  return out;
}

std::string ValueText(const Value& v) {
  struct Visitor {
    std::string operator()(std::monostate) const { return ""; }
    std::string operator()(int64_t i) const { return std::to_string(i); }
    std::string operator()(uint64_t u) const { return std::to_string(u); }
    std::string operator()(double d) const {
      char buf[64];
      const auto [p, ec] = std::to_chars(buf, buf + sizeof buf, d);
      return ec == std::errc() ? std::string(buf, p) : std::string();
    }
    std::string operator()(bool b) const { return b ? "true" : "false"; }
    std::string operator()(const std::string& s) const { return s; }
    std::string operator()(const Bytes& b) const { return std::string(b.begin(), b.end()); }
    std::string operator()(const DateTime& t) const { return DateTimeText(t); }
  };
  return std::visit(Visitor{}, v);
}

std::string ValueTypeName(const Value& v) {
  static const char* const kNames[] = {"NULL", "int64", "uint64", "float64", "bool", "string", "bytes", "datetime"};
  return kNames[v.index()];
}

bool ParseDateTime(std::string_view s, DateTime& out) {
  DateTime t;
  int year = 0;
  if (!Digits(s, 0, 4, year) || s.size() < 10 || s[4] != '-' || s[7] != '-' || !Digits(s, 5, 2, t.month) ||
      !Digits(s, 8, 2, t.day)) {
    return false;
  }
  t.year = year;
  if (s.size() > 10) {
    if ((s[10] != ' ' && s[10] != 'T') || s.size() < 19 || s[13] != ':' || s[16] != ':' ||
        !Digits(s, 11, 2, t.hour) || !Digits(s, 14, 2, t.minute) || !Digits(s, 17, 2, t.second)) {
      return false;
    }
    if (s.size() > 19) {
      const size_t n = s.size() - 20;
      if (s[19] != '.' || n == 0 || n > 9) return false;
      int frac = 0;
      if (!Digits(s, 20, n, frac)) return false;
      for (size_t i = n; i < 9; ++i) frac *= 10;
      t.nanosecond = frac;
    }
  }
  if (t.month < 1 || t.month > 12 || t.day < 1 || t.day > 31 || t.hour > 23 || t.minute > 59 || t.second > 60) {
    return false;
  }
  out = t;
  return true;
}

}  // namespace platform::sqldb::internal
