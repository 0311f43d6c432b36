#include "runtime/hub/subscribe_readers.h"

#include <linux/membarrier.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <mutex>
#include <vector>

#include "foundation/core/no_destructor.h"

namespace utils::hub_readers {
namespace {

struct Registry {
  std::mutex mu;  // guards threads
  std::vector<const ThreadFrames*> threads;
};

Registry& TheRegistry() {
  static NoDestructor<Registry> registry;  // threads may end after static destruction began
  return *registry;
}

void RegisterMembarrier() {
  static std::once_flag once;
  std::call_once(once, [] {
    const long ok = syscall(__NR_membarrier, MEMBARRIER_CMD_REGISTER_PRIVATE_EXPEDITED, 0, 0);
    have_membarrier.store(ok == 0, std::memory_order_relaxed);
  });
}

// Owns the calling thread's frames and takes them out of the registry when the thread ends.
class FramesHolder {
 public:
  FramesHolder() {
    RegisterMembarrier();
    Registry& r = TheRegistry();
    std::lock_guard lock(r.mu);
    r.threads.push_back(&frames_);
  }
  ~FramesHolder() {
    t_frames = nullptr;
    Registry& r = TheRegistry();
    std::lock_guard lock(r.mu);
    r.threads.erase(std::find(r.threads.begin(), r.threads.end(), &frames_));
  }
  FramesHolder(const FramesHolder&) = delete;
  FramesHolder& operator=(const FramesHolder&) = delete;

  ThreadFrames& frames() { return frames_; }

 private:
  ThreadFrames frames_;
};

ThreadFrames& MyFrames() {
  if (t_frames == nullptr) {
    thread_local FramesHolder holder;
    t_frames = &holder.frames();
  }
  return *t_frames;
}

}  // namespace

void HeavyFence() {
  RegisterMembarrier();
  if (have_membarrier.load(std::memory_order_relaxed) &&
      syscall(__NR_membarrier, MEMBARRIER_CMD_PRIVATE_EXPEDITED, 0, 0) == 0) {
    return;
  }
  FullFence();
}

bool AnyFrameHolds(const void* p, bool skip_self) {
  const ThreadFrames* self = skip_self ? &MyFrames() : nullptr;
  Registry& r = TheRegistry();
  std::lock_guard lock(r.mu);
  for (const ThreadFrames* t : r.threads) {
    if (t == self) continue;
    for (const FrameBlock* b = &t->first; b != nullptr; b = b->next.load(std::memory_order_acquire)) {
      for (const Frame& f : b->frames) {
        if (f.list.load(kCheck) == p || f.entry.load(kCheck) == p) return true;
      }
    }
  }
  return false;
}

Frame& PushFrameSlow() {
  ThreadFrames& t = MyFrames();
  FrameBlock* b = &t.first;
  int d = t.depth++;
  while (d >= FrameBlock::kFrames) {
    if (b->next.load(std::memory_order_relaxed) == nullptr) {
      b->owned_next = std::make_unique<FrameBlock>();
      b->next.store(b->owned_next.get(), std::memory_order_release);
    }
    b = b->next.load(std::memory_order_relaxed);
    d -= FrameBlock::kFrames;
  }
  return b->frames[d];
}

}  // namespace utils::hub_readers
