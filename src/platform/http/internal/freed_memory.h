// GiveBackFreedMemory: returns the allocator's free pages to the system when it holds more
// than a few MiB of them. Called where a server falls idle: after a burst of connections (an
// attack, say) the heap is left with free memory scattered between live blocks, which the
// allocator does not give back by itself, so the resident size would stay at the burst's peak.
// Cheap when there is little to give back: it then only reads the allocator's figures. Does
// nothing under the sanitizers, whose heap is not glibc's.
#pragma once

namespace platform::http::internal {

void GiveBackFreedMemory();

}  // namespace platform::http::internal
