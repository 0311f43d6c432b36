// The coarse clock: the current local time cut down to a multiple of 50 ms, refreshed every
// 500 ms by the common library's default wheel worker (500 ms interval, 7200 slots, so its
// longest single-turn wait is one hour). Reading it costs one atomic load.
//
// Nothing starts at load time: the first CoarseNow or DefaultWheelWorker call starts the worker
// and stores the first reading. StopCoarseClock stops and joins the worker; a later use starts a
// new one. Safe from any thread.
#pragma once

#include <memory>

#include "foundation/variant/date_time.h"
#include "value/coarse_clock_wheel.h"

namespace QjCommonLib {

// t rounded down to a multiple of 50 ms counted from the zero time, in t's zone.
utils::Time CoarseTime(utils::Time t);

// The coarse time, at most one tick (plus the tick's delay) older than the clock.
utils::Time CoarseNow();

// The default worker, started when needed; shared so that a concurrent stop cannot pull it away
// from a caller's Sleep.
std::shared_ptr<TimeWheelWorker> DefaultWheelWorker();

void StopCoarseClock();

}  // namespace QjCommonLib
