// Pins the process's local time zone for tests that print or read local times.
#pragma once

#include <cstdlib>
#include <ctime>

namespace testsupport {

// POSIX TZ text, e.g. "CST-8" for a zone eight hours east of UTC without daylight saving.
inline void SetLocalZone(const char* tz) {
  setenv("TZ", tz, 1);
  tzset();
}

}  // namespace testsupport
