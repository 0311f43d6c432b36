#include "platform/http/http_date.h"

#include <array>
#include <cstdio>
#include <ctime>

namespace platform::http {
namespace {

using namespace std::string_view_literals;

constexpr std::array kDays = {"Sun"sv, "Mon"sv, "Tue"sv, "Wed"sv, "Thu"sv, "Fri"sv, "Sat"sv};
constexpr std::array kLongDays = {"Sunday"sv,   "Monday"sv, "Tuesday"sv, "Wednesday"sv,
                                  "Thursday"sv, "Friday"sv, "Saturday"sv};
constexpr std::array kMonths = {"Jan"sv, "Feb"sv, "Mar"sv, "Apr"sv, "May"sv, "Jun"sv,
                                "Jul"sv, "Aug"sv, "Sep"sv, "Oct"sv, "Nov"sv, "Dec"sv};

// The accepted forms, written with the fields of the reference date Monday, 02 Jan 2006
// 15:04:05 ("_2" is a day padded with a blank); every other character stands for itself.
constexpr std::array kLayouts = {
    "Mon, 02 Jan 2006 15:04:05 GMT"sv,
    "Monday, 02-Jan-06 15:04:05 GMT"sv,
    "Mon Jan _2 15:04:05 2006"sv,
};

template <size_t N>
bool TakeWord(std::string_view& text, const std::array<std::string_view, N>& words, int& index) {
  for (size_t i = 0; i < N; ++i) {
    if (text.substr(0, words[i].size()) == words[i]) {
      text.remove_prefix(words[i].size());
      index = static_cast<int>(i);
      return true;
    }
  }
  return false;
}

// n digits; with pad, the first may be a blank.
bool TakeDigits(std::string_view& text, size_t n, int& out, bool pad = false) {
  if (text.size() < n) return false;
  out = 0;
  for (size_t i = 0; i < n; ++i) {
    const char c = text[i];
    if (pad && i == 0 && c == ' ') continue;
    if (c < '0' || c > '9') return false;
    out = out * 10 + (c - '0');
  }
  text.remove_prefix(n);
  return true;
}

std::optional<int64_t> ParseLayout(std::string_view text, std::string_view layout) {
  std::tm tm{};
  int weekday = 0;
  int two_digit_year = -1;
  while (!layout.empty()) {
    bool ok = true;
    size_t used = 0;
    if (layout.starts_with("Monday")) {
      ok = TakeWord(text, kLongDays, weekday), used = 6;
    } else if (layout.starts_with("Mon")) {
      ok = TakeWord(text, kDays, weekday), used = 3;
    } else if (layout.starts_with("Jan")) {
      ok = TakeWord(text, kMonths, tm.tm_mon), used = 3;
    } else if (layout.starts_with("2006")) {
      ok = TakeDigits(text, 4, tm.tm_year), used = 4;
    } else if (layout.starts_with("02") || layout.starts_with("_2")) {
      ok = TakeDigits(text, 2, tm.tm_mday, layout[0] == '_'), used = 2;
    } else if (layout.starts_with("06")) {
      ok = TakeDigits(text, 2, two_digit_year), used = 2;
    } else if (layout.starts_with("15")) {
      ok = TakeDigits(text, 2, tm.tm_hour), used = 2;
    } else if (layout.starts_with("04")) {
      ok = TakeDigits(text, 2, tm.tm_min), used = 2;
    } else if (layout.starts_with("05")) {
      ok = TakeDigits(text, 2, tm.tm_sec), used = 2;
    } else {
      ok = !text.empty() && text.front() == layout.front(), used = 1;
      if (ok) text.remove_prefix(1);
    }
    if (!ok) return std::nullopt;
    layout.remove_prefix(used);
  }
  if (!text.empty()) return std::nullopt;
  if (two_digit_year >= 0) tm.tm_year = two_digit_year + (two_digit_year >= 70 ? 1900 : 2000);
  const int year = tm.tm_year, month = tm.tm_mon, day = tm.tm_mday;
  tm.tm_year -= 1900;
  const std::time_t t = timegm(&tm);
  // timegm normalises out-of-range fields (31 Nov becomes 1 Dec); such a date is no date.
  if (tm.tm_year + 1900 != year || tm.tm_mon != month || tm.tm_mday != day || tm.tm_hour > 23 ||
      tm.tm_min > 59 || tm.tm_sec > 59) {
    return std::nullopt;
  }
  return static_cast<int64_t>(t);
}

}  // namespace

std::string FormatHttpDate(int64_t unix_sec) {
  const auto t = static_cast<std::time_t>(unix_sec);
  std::tm tm{};
  gmtime_r(&t, &tm);
  char text[48];
  std::snprintf(text, sizeof text, "%s, %02d %s %04d %02d:%02d:%02d GMT", kDays[tm.tm_wday].data(), tm.tm_mday,
                kMonths[tm.tm_mon].data(), tm.tm_year + 1900, tm.tm_hour, tm.tm_min, tm.tm_sec);
  return text;
}

std::optional<int64_t> ParseHttpDate(std::string_view text) {
  for (const std::string_view layout : kLayouts) {
    if (auto t = ParseLayout(text, layout)) return t;
  }
  return std::nullopt;
}

}  // namespace platform::http
