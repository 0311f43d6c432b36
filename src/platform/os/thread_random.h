// ThreadRandom64: 64 pseudo-random bits from the calling thread's own engine (not a cryptographic
// one), seeded from std::random_device on the thread's first draw. The engine lives on the heap:
// every thread's static TLS block is cleared when the thread starts, so an engine kept there
// would cost each of the host's threads several KiB of touched stack, drawing or not.
#pragma once

#include <cstdint>

namespace platform::os {

uint64_t ThreadRandom64();

}  // namespace platform::os
