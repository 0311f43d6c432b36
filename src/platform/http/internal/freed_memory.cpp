#include "platform/http/internal/freed_memory.h"

#include <malloc.h>

#include <cstddef>

namespace platform::http::internal {
namespace {

// Free memory the allocator may keep: a few connections' worth, so that a server serving
// one request after another never trims.
constexpr size_t kKeptFree = 4u << 20;

}  // namespace

void GiveBackFreedMemory() {
  if (::mallinfo2().fordblks > kKeptFree) ::malloc_trim(0);
}

}  // namespace platform::http::internal
