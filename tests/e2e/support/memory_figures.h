// FreedMemoryGoesBackAtOnce: for tests that read a host's VmRSS or VmHWM. Under
// AddressSanitizer freed memory is held back (quarantined) up to hundreds of MiB, which would
// show as growth whatever the host does; this makes hosts started afterwards by the calling
// process free at once. Without the sanitizer the setting is read by nobody.
#pragma once

#include <cstdlib>
#include <string>

namespace e2e {

inline void FreedMemoryGoesBackAtOnce() {
  const char* asan = std::getenv("ASAN_OPTIONS");
  std::string options = asan == nullptr ? "" : asan;
  if (options.find("quarantine_size_mb=0") != std::string::npos) return;
  options += ":quarantine_size_mb=0:thread_local_quarantine_size_kb=0";
  ::setenv("ASAN_OPTIONS", options.c_str(), 1);
}

}  // namespace e2e
