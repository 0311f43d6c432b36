// Date and time helpers: the fixed text forms of timestamps, lenient reading of date texts,
// durations as text and back, alignment of times to fixed interval slots, and the date keys of
// file-name templates ("$yyyy$", "#mm#" ...). None of them fails: readers fall back to the
// default the caller gives, formatters give an empty text for a zero instant.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "foundation/variant/date_time.h"

namespace utils {

// The zero time (year 1, no zone): the value that means "no time" throughout the system.
inline constexpr Time ZeroTime{};
// 1970-01-01 00:00:00 UTC held in the local zone.
inline constexpr Time UnixZeroTime = Time::FromUnix(0, 0, Zone::Local());
// 0000-01-01 00:00:00 UTC, the origin ParseDuration measures a time of day from.
inline constexpr Time DayZeroTime = Time::FromUnix(-62167219200, 0, Zone::UTC());

std::string NowString();                          // now, local: 2006-01-02 15:04:05
std::string DateTimeString2(Time t);              // 2006-01-02 15:04:05 in t's zone; "" for zero
std::string DateTimeString3(Time t);              // as above plus .fff without trailing zeros
std::string DateTimeStringForShortShow(Time t);   // 0102 15:04:05; "" for zero

std::string DurationStr(Duration d);  // 1h30m0s, 1.5ms, 999ns, 0s ...
Duration ParseDuration(std::string_view text);  // 1h30m, 300ms, or hh:mi, hh:mi:ss, hhmi, hh; else 0
// Only the standard duration syntax ([-+]? (number unit)+ with ns us µs μs ms s m h, or "0");
// nothing for any other text or a value beyond the range of Duration.
std::optional<Duration> ParseDurationStrict(std::string_view text);

// Reads value against one layout written with the reference date 2006-01-02 15:04:05
// ("2006" year, "01" month, "02" day, "15" hour (one or two digits), "04" minute, "05" second,
// ".000"/".999" a fraction); other characters match literally and a fraction is accepted after
// the seconds. The wall-clock reading is taken in zone; def when empty or not fitting.
Time StrToTimeDef(std::string_view value, std::string_view layout, Zone zone, Time def);
// Tries the eight accepted date forms in turn; def when empty or none fits. A text ending in
// "Z" (ISO 8601's mark for UTC) is read as UTC and shown in zone.
Time TryStrToTime(std::string_view text, Zone zone, Time def);

bool TimeIsUnixZero(Time t);        // zero instant, or not after the epoch in whole seconds
Time LocationCopy(Time t, Time ref);  // t shown in the zone that ref stands for
// Start of the interval slot holding t, moved by n slots; slots count from the Unix epoch.
// An interval below one second is taken as one second.
Time FixintervalOffsetTime(Time t, Duration interval, int n);

std::string ParseTimeFmt(std::string_view templ, Time t);
std::string DayOfYear(Time t);  // 001-366
char ToHourChr(Time t);         // 'a' for hour 0 ... 'x' for hour 23

}  // namespace utils
