#include "runtime/wheel/tw_slot.h"

#include <bit>

#include "foundation/text/date_helpers.h"
#include "foundation/variant/sprintf.h"

namespace utils {

TWSlot CalcuTWSlot(int64_t current, int64_t slot_num, const Time& now, const Time& due, Duration roll, bool not_before) {
  TWSlot r;
  if (now.After(due)) {
    r.err = Error::New(Sprintf("next_t(%s) must after now time(%s)", DateTimeString3(due), DateTimeString3(now)));
    return r;
  }
  const int64_t ahead = due.Sub(now).count();
  const int64_t steps = ahead / roll.count() + (not_before && ahead % roll.count() != 0 ? 1 : 0);
  return SlotOfSteps(current, slot_num, steps);
}

TWSlot SlotOfSteps(int64_t current, int64_t slot_num, int64_t steps) {
  TWSlot r;
  if (steps >= 0 && current >= 0 && slot_num > 0 && (slot_num & (slot_num - 1)) == 0) {
    // A power of two (the wheels' 1024): the same results by shift and mask, without dividing.
    r.laps = steps >> std::countr_zero(static_cast<uint64_t>(slot_num));
    r.slot = (steps + current) & (slot_num - 1);
    return r;
  }
  r.laps = steps / slot_num;
  r.slot = (steps + current) % slot_num;
  return r;
}

Time NextTime(Time start, Time now, Duration interval) {
  const int64_t d = now.Sub(start).count();
  if (d == 0) return start.Add(interval);
  const int64_t k = d / interval.count();
  const int64_t r = d % interval.count();
  return start.Add(interval * (r <= 0 ? k : k + 1));
}

}  // namespace utils
