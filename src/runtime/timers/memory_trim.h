// StartMemoryTrim: runs the host's memory return (platform/os/malloc_arenas.h) on the default
// time wheel, once a second, so that what a burst took goes back to the system within seconds
// of its end; the components that let peers and queues go only ask for it. Idempotent; the
// task runs until the process ends.
#pragma once

namespace utils {

void StartMemoryTrim();

}  // namespace utils
