#include "platform/os/thread.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstring>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

namespace platform::os {
namespace {

struct Launch {
  std::string name;
  std::function<void()> fn;
};

void* Run(void* arg) {
  std::unique_ptr<Launch> launch(static_cast<Launch*>(arg));
  // The kernel keeps at most 15 bytes of a thread's name.
  if (!launch->name.empty()) pthread_setname_np(pthread_self(), launch->name.substr(0, 15).c_str());
  launch->fn();
  return nullptr;
}

size_t PageSize() {
  static const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
  return page;
}

// The stacks this file mapped: those kept for reuse and the detached threads not joined yet.
// Never destroyed: detached threads may still run while the process exits.
struct Stacks {
  struct Detached {
    pthread_t handle;
    Thread::Stack stack;
  };
  std::mutex mu;
  std::vector<Thread::Stack> kept;  // ended, with no page resident
  std::vector<Detached> detached;
  size_t live = 0;  // mapped and not kept: a thread runs on it, or has not been joined
};

Stacks& TheStacks() {
  static Stacks* const stacks = new Stacks;
  return *stacks;
}

// With mu: gives back the stack of a thread that has been joined.
void ReleaseLocked(Stacks& s, Thread::Stack stack) {
  if (stack.base == nullptr) return;
  --s.live;
  const size_t page = PageSize();
  if (s.kept.size() < kKeptStacks &&
      madvise(static_cast<char*>(stack.base) + page, stack.length - page, MADV_DONTNEED) == 0) {
    s.kept.push_back(stack);
    return;
  }
  munmap(stack.base, stack.length);
}

// With mu: joins the detached threads that have ended.
void ReapLocked(Stacks& s) {
  auto& d = s.detached;
  for (size_t i = 0; i < d.size();) {
    if (pthread_tryjoin_np(d[i].handle, nullptr) != 0) {
      ++i;
      continue;
    }
    ReleaseLocked(s, d[i].stack);
    d[i] = d.back();
    d.pop_back();
  }
}

// A stack of at least size bytes above a guard page; empty when none can be mapped (glibc then
// makes one).
Thread::Stack TakeStack(size_t size) {
#ifdef PLATFORM_OS_SANITIZED
  // The sanitizers' heap is theirs, and ThreadSanitizer counts a thread that has ended
  // unjoined (a detached one of ours until the next reap) as leaked: glibc's stacks there.
  (void)size;
  return {};
#else
  const size_t page = PageSize();
  const size_t length = ((size + page - 1) & ~(page - 1)) + page;
  Stacks& s = TheStacks();
  {
    std::lock_guard lock(s.mu);
    ReapLocked(s);
    for (size_t i = 0; i < s.kept.size(); ++i) {
      if (s.kept[i].length != length) continue;
      const Thread::Stack stack = s.kept[i];
      s.kept[i] = s.kept.back();
      s.kept.pop_back();
      ++s.live;
      return stack;
    }
  }
  void* base = mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_STACK | MAP_NORESERVE,
                    -1, 0);
  if (base == MAP_FAILED) return {};
  if (mprotect(base, page, PROT_NONE) != 0) {
    munmap(base, length);
    return {};
  }
  std::lock_guard lock(s.mu);
  ++s.live;
  return {base, length};
#endif
}

void GiveBack(Thread::Stack stack) {
  if (stack.base == nullptr) return;
  Stacks& s = TheStacks();
  std::lock_guard lock(s.mu);
  ReleaseLocked(s, stack);
}

}  // namespace

Thread::Thread(Thread&& other) noexcept
    : handle_(other.handle_),
      joinable_(std::exchange(other.joinable_, false)),
      stack_(std::exchange(other.stack_, Stack{})) {}

Thread& Thread::operator=(Thread&& other) noexcept {
  if (this != &other) {
    Join();
    handle_ = other.handle_;
    joinable_ = std::exchange(other.joinable_, false);
    stack_ = std::exchange(other.stack_, Stack{});
  }
  return *this;
}

Error Thread::Start(const std::string& name, size_t stack, std::function<void()> fn) {
  Join();
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  Stack mine = TakeStack(stack);
  if (mine.base != nullptr) {
    const size_t guard = PageSize();
    pthread_attr_setstack(&attr, static_cast<char*>(mine.base) + guard, mine.length - guard);
  } else {
    pthread_attr_setstacksize(&attr, stack);
  }
  auto launch = std::make_unique<Launch>(Launch{name, std::move(fn)});
  // Set before the thread runs: a thread that detaches itself at once finds its handle whole.
  joinable_ = true;
  stack_ = mine;
  const int rc = pthread_create(&handle_, &attr, Run, launch.get());
  pthread_attr_destroy(&attr);
  if (rc != 0) {
    joinable_ = false;
    stack_ = Stack{};
    GiveBack(mine);
    return Error::New(std::string("thread start failed: ") + std::strerror(rc));
  }
  launch.release();  // Run owns it now
  return {};
}

void Thread::Join() {
  if (!std::exchange(joinable_, false)) return;
  pthread_join(handle_, nullptr);
  GiveBack(std::exchange(stack_, Stack{}));
}

void Thread::Detach() {
  if (!std::exchange(joinable_, false)) return;
  const Stack stack = std::exchange(stack_, Stack{});
  if (stack.base == nullptr) {
    pthread_detach(handle_);
    return;
  }
  // Joined once it has ended: its stack is ours to give back, and only a join says when the
  // thread is off it.
  Stacks& s = TheStacks();
  std::lock_guard lock(s.mu);
  ReapLocked(s);
  s.detached.push_back({handle_, stack});
}

size_t ReapEndedThreads() {
  Stacks& s = TheStacks();
  std::lock_guard lock(s.mu);
  ReapLocked(s);
  return s.detached.size();
}

size_t LiveThreadStacks() {
  Stacks& s = TheStacks();
  std::lock_guard lock(s.mu);
  return s.live;
}

}  // namespace platform::os
