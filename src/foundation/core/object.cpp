#include "foundation/core/object.h"

#include <atomic>

namespace utils {

uint32_t NextObjectDNA() {
  static std::atomic<uint32_t> counter{0};
  return counter.fetch_add(1, std::memory_order_relaxed) + 1;
}

}  // namespace utils
