// The arithmetic of the time wheel, as pure functions.
//
// CalcuTWSlot: where a record due at `due` is filed when the wheel's current slot is `current`:
// steps = (due - now) / roll (truncated, or rounded up with not_before, so that the record's
// visit is not before due), laps = steps / slots, slot = (steps + current) mod
// slots; an error "next_t(%s) must after now time(%s)" when due is before now. A record in slot
// s with laps L is started at the visit of s that finds L at 0 (each earlier visit takes one).
//
// SlotOfSteps: the same slot and laps for a step count already known (steps >= 0).
//
// NextTime: the first point start + m * interval (m an integer) that is not before now; start +
// interval when now equals start.
#pragma once

#include <cstdint>

#include "foundation/core/error.h"
#include "foundation/variant/date_time.h"

namespace utils {

struct TWSlot {
  int64_t slot = 0;
  int64_t laps = 0;
  Error err;
};

TWSlot CalcuTWSlot(int64_t current, int64_t slot_num, const Time& now, const Time& due, Duration roll, bool not_before = false);

TWSlot SlotOfSteps(int64_t current, int64_t slot_num, int64_t steps);

Time NextTime(Time start, Time now, Duration interval);

}  // namespace utils
