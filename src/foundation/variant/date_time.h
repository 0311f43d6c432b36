// utils::Time: an instant (Unix seconds and nanoseconds, 64-bit on every target) with the zone it
// is shown in. The range covers year 1 (the zero time) and 1899 (the OLE date origin).
// A zone is none (the zero time's), UTC, the process's local zone (through localtime_r and the
// TZ setting) or a fixed offset east of UTC. Durations are std::chrono::nanoseconds.
//
// == compares every field (instant and zone); Equal compares instants only.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

namespace utils {

using Duration = std::chrono::nanoseconds;
inline constexpr Duration Nanosecond{1};
inline constexpr Duration Microsecond{1000};
inline constexpr Duration Millisecond{1000000};
inline constexpr Duration Second{1000000000};
inline constexpr Duration Minute = 60 * Second;
inline constexpr Duration Hour = 60 * Minute;

class Zone {
 public:
  enum class Kind : uint8_t { None, UTC, Local, Fixed };

  constexpr Zone() = default;
  static constexpr Zone UTC() { return Zone(Kind::UTC, 0); }
  static constexpr Zone Local() { return Zone(Kind::Local, 0); }
  static constexpr Zone Fixed(int32_t offset_seconds) { return Zone(Kind::Fixed, offset_seconds); }

  constexpr Kind kind() const { return kind_; }
  constexpr bool IsNone() const { return kind_ == Kind::None; }
  // Seconds east of UTC in force at the given Unix second; the zone's abbreviation when asked.
  int32_t OffsetAt(int64_t unix_sec, std::string* abbrev = nullptr) const;

  friend constexpr bool operator==(Zone a, Zone b) { return a.kind_ == b.kind_ && a.offset_ == b.offset_; }

 private:
  constexpr Zone(Kind kind, int32_t offset) : kind_(kind), offset_(offset) {}
  Kind kind_ = Kind::None;
  int32_t offset_ = 0;
};

// A time broken down in its zone.
struct CivilTime {
  int64_t year = 1;
  int month = 1;  // 1-12
  int day = 1;    // 1-31
  int hour = 0, minute = 0, second = 0;
  int32_t nanosecond = 0;
  int weekday = 0;     // 0 = Sunday
  int year_day = 1;    // 1-366
  int32_t offset = 0;  // seconds east of UTC
};

class Time {
 public:
  // Unix second of 0001-01-01 00:00:00 UTC, the zero time.
  static constexpr int64_t kZeroUnix = -62135596800;

  constexpr Time() = default;  // the zero time, without zone
  static constexpr Time FromUnix(int64_t sec, int64_t nsec, Zone zone) {
    sec += nsec / 1000000000;
    nsec %= 1000000000;
    if (nsec < 0) {
      nsec += 1000000000;
      --sec;
    }
    Time t;
    t.sec_ = sec;
    t.nsec_ = static_cast<int32_t>(nsec);
    t.zone_ = zone;
    return t;
  }
  // The wall-clock reading in the zone (a zone without offset counts as UTC). Fields out of range
  // are normalised the way mktime does (month 13 is January of the next year).
  static Time FromCivil(int64_t year, int month, int day, int hour, int minute, int second, int64_t nsec,
                        Zone zone);
  static Time Now();  // the current time in the local zone

  constexpr int64_t Unix() const { return sec_; }
  constexpr int32_t Nanosecond() const { return nsec_; }
  constexpr Zone zone() const { return zone_; }
  constexpr bool IsZero() const { return sec_ == kZeroUnix && nsec_ == 0; }  // in any zone

  constexpr Time In(Zone zone) const { return FromUnix(sec_, nsec_, zone); }
  Time Add(Duration d) const;
  Duration Sub(Time other) const;  // saturates at the limits of Duration
  CivilTime Civil() const;

  constexpr bool Equal(Time o) const { return sec_ == o.sec_ && nsec_ == o.nsec_; }
  constexpr bool Before(Time o) const { return sec_ < o.sec_ || (sec_ == o.sec_ && nsec_ < o.nsec_); }
  constexpr bool After(Time o) const { return o.Before(*this); }
  friend constexpr bool operator==(Time a, Time b) { return a.Equal(b) && a.zone_ == b.zone_; }

  // The default text form: 2006-01-02 15:04:05.999999999 -0700 MST (fraction only when not zero).
  std::string String() const;

 private:
  int64_t sec_ = kZeroUnix;
  int32_t nsec_ = 0;
  Zone zone_;
};

// Days since 1970-01-01 of a proleptic Gregorian date, and back.
int64_t DaysFromCivil(int64_t year, int month, int day);
void CivilFromDays(int64_t days, int64_t& year, int& month, int& day);
bool IsLeapYear(int64_t year);
int DaysInMonth(int64_t year, int month);

}  // namespace utils
