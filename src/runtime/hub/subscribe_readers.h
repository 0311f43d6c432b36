// HubReadFrame: what one thread is using inside the hubs at one level of dispatch (a dispatch
// from inside a callback takes the next level): the subscriber list it walks and the entry whose
// callback it is calling. Writers (subscribe, unsubscribe) look at every thread's frames to learn
// whether a list may be freed or whether a removed callback still runs somewhere; readers pay
// only plain stores for this, no lock and no shared counter.
//
// Ordering: a reader publishes a pointer in its frame and then reads the shared state (the
// current list, the retired mark of an entry); a writer changes the shared state, calls
// HeavyFence, and then looks at the frames. Either the writer sees the reader's pointer or the
// reader sees the writer's change. Each side is a store followed by a load of another location,
// which acquire and release do not order: the fence pair does. Where the kernel offers
// membarrier (private expedited), the reader's side (LightFence) is a compiler barrier and
// HeavyFence makes every running thread of the process pass a full barrier; elsewhere both sides
// use a full fence. ThreadSanitizer runs the fences but draws no order from them; the stress test
// of tests/runtime/hub/subscribe_readers_test.cpp checks them in every build, the release one too.
//
// The operations are the same in every build, ThreadSanitizer's included. A reader publishes
// with release, so that what it did with the pointer its frame held before (a list it walked, an
// entry whose callback returned) happens before the look of a writer that finds the new one; a
// writer changes the shared state with release and looks at the frames with acquire, and a
// reader checks the shared state with acquire.
//
// A frame belongs to its thread and is used in the scope of one HubReadFrame object, innermost
// last. Threads get their frames on first use and give them up when they end.
#pragma once

#include <atomic>
#include <memory>

namespace utils::hub_readers {

// The orders of the operations that take part in the publish-then-check pattern.
inline constexpr std::memory_order kPublish = std::memory_order_release;
inline constexpr std::memory_order kCheck = std::memory_order_acquire;
inline constexpr std::memory_order kChange = std::memory_order_release;

// Set once membarrier has been registered for the process (by the first thread to take a frame
// or to call HeavyFence); a reader that still finds it clear uses a full fence, which is sound
// with either kind of HeavyFence.
inline std::atomic<bool> have_membarrier{false};

// A full barrier of the processor and the compiler (what a sequentially consistent fence
// compiles to). Written as the builtin because ThreadSanitizer builds refuse
// std::atomic_thread_fence; so every build issues the same barrier.
inline void FullFence() { __sync_synchronize(); }

// The reader's side: between publishing a pointer in its frame and checking the shared state.
inline void LightFence() {
  if (have_membarrier.load(std::memory_order_relaxed)) {
    std::atomic_signal_fence(std::memory_order_seq_cst);
  } else {
    FullFence();
  }
}

// The writer's side: between changing the shared state and looking at the frames.
void HeavyFence();

struct Frame {
  std::atomic<const void*> list{nullptr};
  std::atomic<const void*> entry{nullptr};
};

// One thread's frames: a fixed first block, further blocks added for deep nesting and kept until
// the thread ends. Other threads read the frames (under the registry's lock) while the owner adds
// blocks, so the link to the next block is atomic.
struct FrameBlock {
  static constexpr int kFrames = 8;
  Frame frames[kFrames];
  std::atomic<FrameBlock*> next{nullptr};
  std::unique_ptr<FrameBlock> owned_next;
};

struct ThreadFrames {
  FrameBlock first;
  int depth = 0;  // used by the owner only
};

// The calling thread's frames once it has taken any; null before.
inline thread_local ThreadFrames* t_frames = nullptr;

// True when a frame of some thread (other than the calling one when skip_self) holds p as its
// list or its entry. Call HeavyFence first, after the change that the readers must see.
bool AnyFrameHolds(const void* p, bool skip_self);

// The calling thread's frame of the next level, and its return.
Frame& PushFrameSlow();
inline Frame& PushFrame() {
  ThreadFrames* t = t_frames;
  if (t != nullptr && t->depth < FrameBlock::kFrames) return t->first.frames[t->depth++];
  return PushFrameSlow();
}
inline void PopFrame() { --t_frames->depth; }

}  // namespace utils::hub_readers

namespace utils {

class HubReadFrame {
 public:
  HubReadFrame() : f_(hub_readers::PushFrame()) {}
  ~HubReadFrame() {
    f_.list.store(nullptr, std::memory_order_release);
    f_.entry.store(nullptr, std::memory_order_release);  // a lookup's channel (subscribe_channel_table.h)
    hub_readers::PopFrame();
  }
  HubReadFrame(const HubReadFrame&) = delete;
  HubReadFrame& operator=(const HubReadFrame&) = delete;

  // The current value of src, held in this frame: a writer that replaces it does not free it
  // while the frame holds it. One frame holds one list at a time.
  template <class T>
  const T* Hold(const std::atomic<const T*>& src) {
    const T* p = src.load(std::memory_order_acquire);
    for (;;) {
      f_.list.store(p, hub_readers::kPublish);
      hub_readers::LightFence();
      const T* again = src.load(hub_readers::kCheck);
      if (again == p) return p;
      p = again;
    }
  }

  hub_readers::Frame& frame() { return f_; }

 private:
  hub_readers::Frame& f_;
};

}  // namespace utils
