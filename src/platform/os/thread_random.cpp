#include "platform/os/thread_random.h"

#include <memory>
#include <random>

namespace platform::os {

uint64_t ThreadRandom64() {
  thread_local std::unique_ptr<std::mt19937_64> engine;
  if (engine == nullptr) engine = std::make_unique<std::mt19937_64>(std::random_device{}());
  return (*engine)();
}

}  // namespace platform::os
