#include "value/ole_date.h"

#include <algorithm>
#include <cmath>

#include "value/number_parse.h"

namespace QjCommonLib {
namespace {

constexpr double kDayMs = 86400000.0;
constexpr double kDayNs = 86400e9;
// Day counts are clamped to about ten thousand years either side of the base, far beyond any
// date the system handles, so that no conversion overflows.
constexpr double kMaxDays = 4e6;
// The instants a JSON date text may name: year 1 to year 9999 (larger counts are no dates).
constexpr int64_t kLastUnix = 253402300799;

int64_t BaseDays() {
  static const int64_t base = utils::DaysFromCivil(1899, 12, 30);
  return base;
}

utils::Time LocalMidnight(int64_t days_from_base) {
  int64_t y;
  int m, d;
  utils::CivilFromDays(BaseDays() + days_from_base, y, m, d);
  return utils::Time::FromCivil(y, m, d, 0, 0, 0, 0, utils::Zone::Local());
}

TDateTime DayCount(utils::Time t) {
  // The local calendar date of the instant (also for times held in another zone).
  const utils::Time local = t.In(utils::Zone::Local());
  const utils::CivilTime c = local.Civil();
  int64_t days = utils::DaysFromCivil(c.year, c.month, c.day) - BaseDays();
  const double frac = static_cast<double>(local.Sub(LocalMidnight(days)).count()) / kDayNs;
  // Whole days count toward zero from the base, so before it a time of day shortens the count.
  if (days < 0 && frac > 0) ++days;
  return static_cast<double>(days) + frac;
}

bool StrictInt(std::string_view s, int64_t& v) {
  if (!s.empty() && s[0] == '+') {
    s.remove_prefix(1);
    if (!s.empty() && s[0] == '-') return false;
  }
  return TryParseInt64(s, v);
}

// Seconds of a Unix count: more than 9 digits count milliseconds.
int64_t CountSeconds(std::string_view text, int64_t v) {
  const size_t digits = text.size() - (!text.empty() && (text[0] == '-' || text[0] == '+'));
  return digits > 9 ? v / 1000 : v;
}

}  // namespace

utils::Time ToTime(TDateTime d) {
  if (std::isnan(d)) d = 0;
  d = std::clamp(d, -kMaxDays, kMaxDays);
  const double whole = std::trunc(d);
  // Rounded to the millisecond: truncating would turn the representation error of the day
  // fraction into a lost millisecond (and a lost second once written as whole seconds).
  const auto ms = static_cast<int64_t>(std::llround((d - whole) * kDayMs));
  return LocalMidnight(static_cast<int64_t>(whole)).Add(ms * utils::Millisecond);
}

TDateTime Time2DelphiTime(utils::Time t) { return t.IsZero() ? 0 : DayCount(t); }

void WrapTime2Self(TDateTime& d, utils::Time t) { d = DayCount(t); }

TDateTime ParserJsonTime(std::string_view raw) {
  std::string_view inner;
  if (raw.size() >= 6 && raw.starts_with("/Date(") && raw.ends_with(")/")) {
    inner = raw.substr(6, raw.size() - 8);
  } else if (raw.size() >= 5 && raw.starts_with("Date(") && raw.ends_with(")")) {
    inner = raw.substr(5, raw.size() - 6);
  } else {
    return -1;
  }
  size_t sign = inner.find('+');
  // A leading minus belongs to the count (dates before 1970, as the writers produce them);
  // only a later one is an offset sign.
  if (sign == std::string_view::npos) sign = inner.find('-', 1);
  int64_t v = 0;
  int64_t seconds = 0;
  if (sign == std::string_view::npos) {
    if (!StrictInt(inner, v)) return -1;
    seconds = CountSeconds(inner, v);
  } else {
    const std::string_view count = inner.substr(0, sign);
    const std::string_view after = inner.substr(sign + 1);
    int64_t nn = 0;
    if (!StrictInt(count, v) || after.size() < 2 || !StrictInt(after.substr(0, 2), nn)) return -1;
    seconds = CountSeconds(count, v);
    seconds += (inner[sign] == '+' ? nn : -nn) * 60;
  }
  if (seconds < utils::Time::kZeroUnix || seconds > kLastUnix) return -1;
  return Time2DelphiTime(utils::Time::FromUnix(seconds, 0, utils::Zone::Local()));
}

}  // namespace QjCommonLib
