#include "platform/http/internal/freed_memory.h"

#include <malloc.h>

#include <cstddef>

#include "platform/os/thread.h"  // PLATFORM_OS_SANITIZED

namespace platform::http::internal {
namespace {

// Free memory the allocator may keep: a few connections' worth, so that a server serving
// one request after another never trims.
constexpr size_t kKeptFree = 4u << 20;

}  // namespace

void GiveBackFreedMemory() {
  // Under the sanitizers the heap is theirs and glibc's allocator is never started; mallinfo2,
  // which they do not intercept, would read glibc's arena while two threads' first calls start
  // it at once, and crash on its empty top chunk.
#ifndef PLATFORM_OS_SANITIZED
  if (::mallinfo2().fordblks > kKeptFree) ::malloc_trim(0);
#endif
}

}  // namespace platform::http::internal
