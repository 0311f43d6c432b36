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
  // Before the base the time of day extends the count away from zero (-1.25 is 1899-12-29
  // 06:00), as ToTime reads it: counting the whole days toward zero would put every such time
  // a day late once read back.
  return days < 0 ? static_cast<double>(days) - frac : static_cast<double>(days) + frac;
}

bool StrictSignedInt(std::string_view s, int64_t& v) {
  if (!s.empty() && s[0] == '+') {
    s.remove_prefix(1);
    if (!s.empty() && s[0] == '-') return false;
  }
  return TryParseInt64(s, v);
}

// Seconds of a Unix count. The slash form is what the writers write, always in milliseconds; in
// the bare form more than 9 digits count milliseconds, fewer seconds.
int64_t CountSeconds(std::string_view text, int64_t v, bool slash_form) {
  const size_t digits = text.size() - (!text.empty() && (text[0] == '-' || text[0] == '+'));
  return slash_form || digits > 9 ? v / 1000 : v;
}

}  // namespace

utils::Time ToTime(TDateTime d) {
  if (std::isnan(d)) d = 0;
  d = std::clamp(d, -kMaxDays, kMaxDays);
  const double whole = std::trunc(d);
  // Rounded to the millisecond: truncating would turn the representation error of the day
  // fraction into a lost millisecond (and a lost second once written as whole seconds). The
  // fraction is the time of day on either side of the base.
  const auto ms = static_cast<int64_t>(std::llround(std::fabs(d - whole) * kDayMs));
  return LocalMidnight(static_cast<int64_t>(whole)).Add(ms * utils::Millisecond);
}

TDateTime Time2DelphiTime(utils::Time t) { return t.IsZero() ? 0 : DayCount(t); }

void WrapTime2Self(TDateTime& d, utils::Time t) { d = DayCount(t); }

TDateTime ParserJsonTime(std::string_view raw) {
  TDateTime d = -1;
  return TryParseJsonTime(raw, d) ? d : -1;
}

bool TryParseJsonTime(std::string_view raw, TDateTime& out) {
  std::string_view inner;
  const bool slash_form = raw.size() >= 6 && raw.starts_with("/Date(") && raw.ends_with(")/");
  if (slash_form) {
    inner = raw.substr(6, raw.size() - 8);
  } else if (raw.size() >= 5 && raw.starts_with("Date(") && raw.ends_with(")")) {
    inner = raw.substr(5, raw.size() - 6);
  } else {
    return false;
  }
  size_t sign = inner.find('+');
  // A leading minus belongs to the count (dates before 1970, as the writers produce them);
  // only a later one is an offset sign.
  if (sign == std::string_view::npos) sign = inner.find('-', 1);
  int64_t v = 0;
  int64_t seconds = 0;
  if (sign == std::string_view::npos) {
    if (!StrictSignedInt(inner, v)) return false;
    seconds = CountSeconds(inner, v, slash_form);
  } else {
    const std::string_view count = inner.substr(0, sign);
    const std::string_view after = inner.substr(sign + 1);
    int64_t nn = 0;
    if (!StrictSignedInt(count, v) || after.size() < 2 || !StrictSignedInt(after.substr(0, 2), nn)) return false;
    seconds = CountSeconds(count, v, slash_form);
    seconds += (inner[sign] == '+' ? nn : -nn) * 60;
  }
  if (seconds < utils::Time::kZeroUnix || seconds > kLastUnix) return false;
  out = Time2DelphiTime(utils::Time::FromUnix(seconds, 0, utils::Zone::Local()));
  return true;
}

}  // namespace QjCommonLib
