#include "foundation/text/date_helpers.h"

#include <array>
#include <cstdint>
#include <limits>
#include <optional>

#include "foundation/text/strings.h"
#include "foundation/variant/sprintf.h"

namespace utils {
namespace {

std::string Ymdhms(const CivilTime& c) {
  return Sprintf("%04d-%02d-%02d %02d:%02d:%02d", c.year, c.month, c.day, c.hour, c.minute, c.second);
}

// Reads exactly n digits (n > 0) or, with n == 0, one or two digits (greedy).
std::optional<int> Digits(std::string_view v, size_t& i, int n) {
  const int want = n == 0 ? 2 : n;
  int got = 0, val = 0;
  while (got < want && i < v.size() && v[i] >= '0' && v[i] <= '9') {
    val = val * 10 + (v[i++] - '0');
    ++got;
  }
  if (got == 0 || (n > 0 && got != n)) return std::nullopt;
  return val;
}

// A dot and one or more digits: nanoseconds from the first nine of them.
std::optional<int64_t> Fraction(std::string_view v, size_t& i) {
  if (i + 1 >= v.size() || v[i] != '.' || v[i + 1] < '0' || v[i + 1] > '9') return std::nullopt;
  ++i;
  int64_t ns = 0;
  int n = 0;
  for (; i < v.size() && v[i] >= '0' && v[i] <= '9'; ++i) {
    if (n < 9) {
      ns = ns * 10 + (v[i] - '0');
      ++n;
    }
  }
  for (; n < 9; ++n) ns *= 10;
  return ns;
}

bool LayoutHas(std::string_view layout, size_t at, std::string_view token) {
  return layout.substr(at, token.size()) == token;
}

std::optional<Time> ParseLayout(std::string_view value, std::string_view layout, Zone zone) {
  int64_t year = 0;
  int month = 1, day = 1, hour = 0, minute = 0, second = 0;
  int64_t nsec = 0;
  size_t li = 0, vi = 0;
  while (li < layout.size()) {
    std::optional<int> got;
    if (LayoutHas(layout, li, "2006")) {
      got = Digits(value, vi, 4);
      if (!got) return std::nullopt;
      year = *got;
      li += 4;
    } else if (LayoutHas(layout, li, "01")) {
      if (!(got = Digits(value, vi, 2)) || *got < 1 || *got > 12) return std::nullopt;
      month = *got;
      li += 2;
    } else if (LayoutHas(layout, li, "02")) {
      if (!(got = Digits(value, vi, 2)) || *got < 1 || *got > 31) return std::nullopt;
      day = *got;
      li += 2;
    } else if (LayoutHas(layout, li, "15")) {
      if (!(got = Digits(value, vi, 0)) || *got > 23) return std::nullopt;
      hour = *got;
      li += 2;
    } else if (LayoutHas(layout, li, "04")) {
      if (!(got = Digits(value, vi, 2)) || *got > 59) return std::nullopt;
      minute = *got;
      li += 2;
    } else if (LayoutHas(layout, li, "05")) {
      if (!(got = Digits(value, vi, 2)) || *got > 59) return std::nullopt;
      second = *got;
      li += 2;
      // A fraction is accepted after the seconds even where the layout shows none.
      const bool layout_fraction = LayoutHas(layout, li, ".0") || LayoutHas(layout, li, ".9");
      if (!layout_fraction) {
        if (auto ns = Fraction(value, vi)) nsec = *ns;
      }
    } else if (LayoutHas(layout, li, ".0") || LayoutHas(layout, li, ".9")) {
      const char digit = layout[li + 1];
      const bool optional = digit == '9';
      size_t digits = 0;
      for (++li; li < layout.size() && layout[li] == digit; ++li) ++digits;
      const size_t before = vi;
      auto ns = Fraction(value, vi);
      if (ns) {
        if (!optional && vi - before - 1 != digits) return std::nullopt;
        nsec = *ns;
      } else if (!optional) {
        return std::nullopt;
      }
    } else {
      if (vi >= value.size() || value[vi] != layout[li]) return std::nullopt;
      ++vi;
      ++li;
    }
  }
  if (vi != value.size()) return std::nullopt;
  if (day > DaysInMonth(year, month)) return std::nullopt;
  if (zone.IsNone()) zone = Zone::UTC();
  return Time::FromCivil(year, month, day, hour, minute, second, nsec, zone);
}

// The standard duration syntax: [-+]? (number unit)+ with units ns us µs μs ms s m h, or "0".
std::optional<Duration> ParseStdDuration(std::string_view s) {
  if (s.empty()) return std::nullopt;
  bool neg = false;
  size_t i = 0;
  if (s[0] == '-' || s[0] == '+') {
    neg = s[0] == '-';
    ++i;
  }
  if (s.substr(i) == "0") return Duration(0);
  if (i >= s.size()) return std::nullopt;
  constexpr uint64_t kLimit = uint64_t{1} << 63;
  uint64_t total = 0;
  while (i < s.size()) {
    if (!(s[i] == '.' || (s[i] >= '0' && s[i] <= '9'))) return std::nullopt;
    uint64_t whole = 0;
    bool digits = false, overflow = false;
    for (; i < s.size() && s[i] >= '0' && s[i] <= '9'; ++i) {
      digits = true;
      if (whole > (kLimit - 1) / 10) overflow = true;
      whole = whole * 10 + static_cast<uint64_t>(s[i] - '0');
      if (whole > kLimit) overflow = true;
    }
    if (overflow) return std::nullopt;
    uint64_t frac = 0;
    double scale = 1;
    if (i < s.size() && s[i] == '.') {
      ++i;
      for (; i < s.size() && s[i] >= '0' && s[i] <= '9'; ++i) {
        digits = true;
        if (frac <= (kLimit - 1) / 10) {
          frac = frac * 10 + static_cast<uint64_t>(s[i] - '0');
          scale *= 10;
        }
      }
    }
    if (!digits) return std::nullopt;
    const size_t unit_start = i;
    while (i < s.size() && s[i] != '.' && (s[i] < '0' || s[i] > '9')) ++i;
    const std::string_view unit = s.substr(unit_start, i - unit_start);
    uint64_t mult;
    if (unit == "ns") mult = 1;
    else if (unit == "us" || unit == "\xC2\xB5s" || unit == "\xCE\xBCs") mult = 1000;
    else if (unit == "ms") mult = 1000000;
    else if (unit == "s") mult = 1000000000;
    else if (unit == "m") mult = 60000000000ULL;
    else if (unit == "h") mult = 3600000000000ULL;
    else return std::nullopt;
    if (whole > kLimit / mult) return std::nullopt;
    uint64_t v = whole * mult;
    if (frac > 0) v += static_cast<uint64_t>(static_cast<double>(frac) * (static_cast<double>(mult) / scale));
    total += v;
    if (v > kLimit || total > kLimit) return std::nullopt;
  }
  if (!neg && total > kLimit - 1) return std::nullopt;
  return Duration(neg ? static_cast<int64_t>(0 - total) : static_cast<int64_t>(total));
}

// The digits of v below 10^prec as ".ddd" without trailing zeros (nothing when all are zero),
// and v / 10^prec.
std::string FracDigits(uint64_t& v, int prec) {
  std::string digits;
  bool print = false;
  for (int k = 0; k < prec; ++k) {
    const auto d = static_cast<char>('0' + v % 10);
    print = print || d != '0';
    if (print) digits.insert(digits.begin(), d);
    v /= 10;
  }
  return print ? "." + digits : "";
}

}  // namespace

std::string NowString() { return DateTimeString2(Time::Now()); }

std::string DateTimeString2(Time t) { return t.IsZero() ? "" : Ymdhms(t.Civil()); }

std::string DateTimeString3(Time t) {
  if (t.IsZero()) return "";
  const CivilTime c = t.Civil();
  std::string out = Ymdhms(c);
  int ms = c.nanosecond / 1000000;
  if (ms != 0) {
    std::string frac = Sprintf("%03d", ms);
    while (frac.back() == '0') frac.pop_back();
    out += "." + frac;
  }
  return out;
}

std::string DateTimeStringForShortShow(Time t) {
  if (t.IsZero()) return "";
  const CivilTime c = t.Civil();
  return Sprintf("%02d%02d %02d:%02d:%02d", c.month, c.day, c.hour, c.minute, c.second);
}

std::string DurationStr(Duration d) {
  const int64_t n = d.count();
  if (n == 0) return "0s";
  const bool neg = n < 0;
  uint64_t u = neg ? 0 - static_cast<uint64_t>(n) : static_cast<uint64_t>(n);
  std::string out;
  if (u < 1000000000) {
    if (u < 1000) {
      out = std::to_string(u) + "ns";
    } else if (u < 1000000) {
      const std::string frac = FracDigits(u, 3);
      out = std::to_string(u) + frac + "\xC2\xB5s";
    } else {
      const std::string frac = FracDigits(u, 6);
      out = std::to_string(u) + frac + "ms";
    }
  } else {
    const std::string frac = FracDigits(u, 9);
    out = std::to_string(u % 60) + frac + "s";
    u /= 60;
    if (u > 0) {
      out = std::to_string(u % 60) + "m" + out;
      u /= 60;
      if (u > 0) out = std::to_string(u) + "h" + out;
    }
  }
  return neg ? "-" + out : out;
}

std::optional<Duration> ParseDurationStrict(std::string_view text) { return ParseStdDuration(text); }

Duration ParseDuration(std::string_view text) {
  if (auto d = ParseStdDuration(text)) return *d;
  std::string_view layout;
  switch (text.size()) {
    case 5: layout = "15:04"; break;
    case 8: layout = "15:04:05"; break;
    case 4: layout = "1504"; break;
    case 2: layout = "15"; break;
    default: return Duration(0);
  }
  const Time t = StrToTimeDef(text, layout, Zone::UTC(), ZeroTime);
  if (t == ZeroTime) return Duration(0);
  return t.Sub(DayZeroTime);
}

Time StrToTimeDef(std::string_view value, std::string_view layout, Zone zone, Time def) {
  if (value.empty()) return def;
  return ParseLayout(value, layout, zone).value_or(def);
}

Time TryStrToTime(std::string_view text, Zone zone, Time def) {
  if (text.empty()) return def;
  static constexpr std::array<std::string_view, 8> kForms = {
      "2006-01-02 15:04:05", "2006-01-02 15:04:05.999999999", "2006/01/02 15:04:05", "2006-01-02/15:04:05",
      "2006-01-02T15:04:05Z", "20060102150405",               "2006/01/02",          "2006-01-02"};
  for (std::string_view form : kForms) {
    // The trailing Z is ISO 8601's mark for UTC: reading it as local time would shift the instant.
    const bool utc = form.back() == 'Z';
    if (auto t = ParseLayout(text, form, utc ? Zone::UTC() : zone)) {
      return utc ? t->In(zone.IsNone() ? Zone::UTC() : zone) : *t;
    }
  }
  return def;
}

bool TimeIsUnixZero(Time t) { return t.IsZero() || t.Unix() <= 0; }

Time LocationCopy(Time t, Time ref) {
  if (ref == ZeroTime) return t.In(Zone::Local());
  if (ref.IsZero()) return t.In(Zone::UTC());
  if (!TimeIsUnixZero(ref)) return t.In(ref.zone().IsNone() ? Zone::UTC() : ref.zone());
  if (ref == UnixZeroTime) return t.In(Zone::Local());
  return t.In(Zone::UTC());
}

Time FixintervalOffsetTime(Time t, Duration interval, int n) {
  // An interval below one second would divide by zero.
  const int64_t s = std::max<int64_t>(1, interval.count() / 1000000000);
  const int64_t k = t.Unix() / s;
  return LocationCopy(Time::FromUnix((k + n) * s, 0, Zone::Local()), t);
}

std::string DayOfYear(Time t) { return Sprintf("%03d", t.Civil().year_day); }

char ToHourChr(Time t) { return static_cast<char>('a' + t.Civil().hour); }

std::string ParseTimeFmt(std::string_view templ, Time t) {
  const CivilTime c = t.Civil();
  const std::string hc(1, ToHourChr(t));
  const std::pair<std::string_view, std::string> keys[] = {
      {"yyyy", Sprintf("%04d", c.year)},
      {"yy", Sprintf("%02d", c.year % 100)},
      {"mm", Sprintf("%02d", c.month)},
      {"dd", Sprintf("%02d", c.day)},
      {"hh", Sprintf("%02d", c.hour)},
      {"mi", Sprintf("%02d", c.minute)},
      {"ss", Sprintf("%02d", c.second)},
      {"doy", DayOfYear(t)},
      {"hc", hc},
      {"HC", hc},
      {"qu", Sprintf("%02d", c.minute / 15 * 15)},
      {"timeid", Sprintf("%02d%02d%02d", c.hour, c.minute, c.second)},
  };
  std::string out(templ);
  for (const auto& [key, value] : keys) {
    for (const char mark : {'$', '#'}) {
      out = ReplaceAll(std::move(out), std::string(1, mark) + std::string(key) + std::string(1, mark), value);
    }
  }
  return out;
}

}  // namespace utils
