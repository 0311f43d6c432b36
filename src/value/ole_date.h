// TDateTime, the OLE Automation date of every date-time node: a double counting days since
// 1899-12-30 00:00 local time, the fraction being the time of day (so 1.5 is 1899-12-31 12:00).
//
// Conversions work on local calendar days, so a time converted and back shows the same local
// wall-clock time to the millisecond also in zones whose offset changed since 1899 or that keep
// summer time; in a zone with one fixed offset they match the plain day arithmetic exactly.
//
// ParserJsonTime reads the two JSON date texts, "/Date(N)/" and "Date(N)", where N is a Unix
// count: always milliseconds in the slash form (the form the writers write, so every instant
// reads back, also those within days of 1970); in the bare form more than 9 digits count
// milliseconds, fewer seconds. N may be negative and may be followed by +hh or -hh that moves
// it by hh minutes. It answers -1 for any other text. The text is taken as written
// (escapes are not resolved), so "\/Date(0)\/" is no date.
#pragma once

#include <string_view>

#include "foundation/variant/date_time.h"

namespace QjCommonLib {

using TDateTime = double;

// The instant of day count d in the local zone; parts finer than a millisecond are rounded.
utils::Time ToTime(TDateTime d);
// The day count of t; the zero time (year 1, any zone) gives 0.
TDateTime Time2DelphiTime(utils::Time t);
// Stores the day count of t into d, without the zero-time rule.
void WrapTime2Self(TDateTime& d, utils::Time t);

TDateTime ParserJsonTime(std::string_view raw);
// The same reading, telling a date apart from no date: the day count of every date before
// 1899-12-30 is negative, so the JSON reader asks this one (-1 alone would lose those dates).
bool TryParseJsonTime(std::string_view raw, TDateTime& out);

}  // namespace QjCommonLib
