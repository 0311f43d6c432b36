#include "foundation/variant/date_time.h"

#include <ctime>
#include <limits>

#include "foundation/variant/sprintf.h"

namespace utils {

int64_t DaysFromCivil(int64_t y, int m, int d) {
  y -= m <= 2;
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const int64_t yoe = y - era * 400;
  const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

void CivilFromDays(int64_t z, int64_t& year, int& month, int& day) {
  z += 719468;
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const int64_t doe = z - era * 146097;
  const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const int64_t mp = (5 * doy + 2) / 153;
  day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  year = yoe + era * 400 + (month <= 2);
}

bool IsLeapYear(int64_t y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

int DaysInMonth(int64_t year, int month) {
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (month == 2 && IsLeapYear(year)) return 29;
  return kDays[(month - 1) % 12];
}

int32_t Zone::OffsetAt(int64_t unix_sec, std::string* abbrev) const {
  switch (kind_) {
    case Kind::None:
    case Kind::UTC:
      if (abbrev) *abbrev = "UTC";
      return 0;
    case Kind::Fixed:
      if (abbrev) abbrev->clear();
      return offset_;
    case Kind::Local: {
      std::time_t tt = static_cast<std::time_t>(unix_sec);
      std::tm tm{};
      if (localtime_r(&tt, &tm) == nullptr) {
        if (abbrev) *abbrev = "UTC";
        return 0;
      }
      if (abbrev) *abbrev = tm.tm_zone ? tm.tm_zone : "";
      return static_cast<int32_t>(tm.tm_gmtoff);
    }
  }
  return 0;
}

Time Time::FromCivil(int64_t year, int month, int day, int hour, int minute, int second, int64_t nsec,
                     Zone zone) {
  // Normalise the month first so DaysFromCivil sees 1-12; days, hours ... carry through seconds.
  int64_t m0 = month - 1;
  year += m0 >= 0 ? m0 / 12 : -((11 - m0) / 12);
  m0 = ((m0 % 12) + 12) % 12;
  const int64_t days = DaysFromCivil(year, static_cast<int>(m0 + 1), 1) + (day - 1);
  const int64_t wall = days * 86400 + int64_t{hour} * 3600 + int64_t{minute} * 60 + second;
  // The offset in force at the wall time: look it up near the guess and settle on the one that
  // maps back to the same wall reading (as Go and mktime do around transitions).
  int32_t off = zone.OffsetAt(wall);
  int64_t utc = wall - off;
  const int32_t off2 = zone.OffsetAt(utc);
  if (off2 != off) {
    const int64_t utc2 = wall - off2;
    if (zone.OffsetAt(utc2) == off2) utc = utc2;
  }
  return FromUnix(utc, nsec, zone);
}

Time Time::Now() {
  timespec ts{};
  clock_gettime(CLOCK_REALTIME, &ts);
  return FromUnix(ts.tv_sec, ts.tv_nsec, Zone::Local());
}

Time Time::Add(Duration d) const {
  const int64_t n = d.count();
  return FromUnix(sec_ + n / 1000000000, int64_t{nsec_} + n % 1000000000, zone_);
}

Duration Time::Sub(Time o) const {
  constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
  constexpr int64_t kMin = std::numeric_limits<int64_t>::min();
  const int64_t ds = sec_ - o.sec_;  // both within ±2^62, no overflow
  if (ds > kMax / 1000000000 - 1) return Duration(kMax);
  if (ds < kMin / 1000000000 + 1) return Duration(kMin);
  return Duration(ds * 1000000000 + (int64_t{nsec_} - o.nsec_));
}

CivilTime Time::Civil() const {
  CivilTime c;
  c.offset = zone_.OffsetAt(sec_);
  const int64_t wall = sec_ + c.offset;
  int64_t days = wall / 86400;
  int64_t secs = wall % 86400;
  if (secs < 0) {
    secs += 86400;
    --days;
  }
  CivilFromDays(days, c.year, c.month, c.day);
  c.hour = static_cast<int>(secs / 3600);
  c.minute = static_cast<int>(secs / 60 % 60);
  c.second = static_cast<int>(secs % 60);
  c.nanosecond = nsec_;
  c.weekday = static_cast<int>(((days % 7) + 11) % 7);  // 1970-01-01 was a Thursday
  c.year_day = static_cast<int>(days - DaysFromCivil(c.year, 1, 1) + 1);
  return c;
}

std::string Time::String() const {
  std::string abbrev;
  const int32_t off = zone_.OffsetAt(sec_, &abbrev);
  const CivilTime c = Civil();
  std::string out = Sprintf("%04d-%02d-%02d %02d:%02d:%02d", c.year, c.month, c.day, c.hour, c.minute, c.second);
  if (c.nanosecond != 0) {
    std::string frac = Sprintf("%09d", c.nanosecond);
    while (frac.back() == '0') frac.pop_back();
    out += "." + frac;
  }
  const int32_t a = off < 0 ? -off : off;
  std::string num = Sprintf("%s%02d%02d", off < 0 ? "-" : "+", a / 3600, a / 60 % 60);
  out += " " + num + " " + (abbrev.empty() ? num : abbrev);
  return out;
}

}  // namespace utils
