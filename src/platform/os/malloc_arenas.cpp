#include "platform/os/malloc_arenas.h"

#include <malloc.h>

#include <cstdio>
#include <cstdlib>

namespace platform::os {

void LimitMallocArenas() {
  if (std::getenv("MALLOC_ARENA_MAX") != nullptr) return;
  if (::mallopt(M_ARENA_MAX, kMallocArenas) == 0) std::fprintf(stderr, "mallopt(M_ARENA_MAX) refused\n");
}

}  // namespace platform::os
