// platform::os::LimitMallocArenas: caps the C library's allocator at kMallocArenas arenas
// (glibc makes up to eight per core, one per thread that meets a busy one). A host whose
// threads come and go with its connections otherwise scatters its few MiB of live blocks over
// dozens of arenas that each keep their own free pages: under churning WebSocket, receiver and
// control traffic, 45 arenas held 22 MiB resident for 3.5 MiB in use; two held 9.6 MiB.
// MALLOC_ARENA_MAX in the environment, when set, is left to decide. Call it first in main.
#pragma once

namespace platform::os {

inline constexpr int kMallocArenas = 2;

void LimitMallocArenas();

}  // namespace platform::os
