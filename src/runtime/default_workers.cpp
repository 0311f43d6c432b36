#include "runtime/default_workers.h"

#include <atomic>
#include <exception>
#include <mutex>

#include "foundation/no_destructor.h"
#include "foundation/panic.h"

namespace utils {
namespace {

std::once_flag g_once;
std::atomic<bool> g_made{false};

MultiGroupTaskRef& Holder() {
  static NoDestructor<MultiGroupTaskRef> holder;  // workers run until the process ends
  return *holder;
}

}  // namespace

bool checkDefaultWorkers() {
  if (g_made.load(std::memory_order_acquire)) return true;
  try {
    // A caller that loses the race waits for the winner here rather than sleeping and guessing.
    std::call_once(g_once, [] {
      MultiGroupTaskRef pool = NewMultiGroupTask();
      pool->ConfigMaxWork(8192).ConfigMinWork(2).ConfigChannelMaxQueueSize(8192);
      pool->Start();
      Holder() = std::move(pool);
      g_made.store(true, std::memory_order_release);
    });
  } catch (const std::exception&) {
    return false;  // out of memory; the next caller tries again
  }
  return g_made.load(std::memory_order_acquire);
}

MultiGroupTaskRef DefaultWorkers() { return g_made.load(std::memory_order_acquire) ? Holder() : nullptr; }

MultiGroupTaskRef MustDefaultWorkers() {
  if (!checkDefaultWorkers()) throw Panic("DefaultWorkers创建失败!!!");
  return Holder();
}

}  // namespace utils
