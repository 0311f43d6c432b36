// PrjHttpUtils: the uptime ticker. RunTicker starts, once per process, a thread that adds one
// to the uptime counter every second; ticks it misses while delayed are not made up, so the
// counter may fall behind the wall clock. StopTicker ends and joins it (tests, orderly exit).
#pragma once

#include <cstdint>

namespace PrjHttpUtils {

void RunTicker();
void StopTicker();
// Seconds counted since RunTicker.
int64_t RunSecs();

}  // namespace PrjHttpUtils
