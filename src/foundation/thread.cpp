#include "foundation/thread.h"

#include <atomic>
#include <cstring>
#include <memory>

#include "foundation/sprintf.h"

namespace utils {
namespace {

struct StartArgs {
  std::string name;
  std::function<void()> fn;
};

void* ThreadMain(void* p) {
  std::unique_ptr<StartArgs> args(static_cast<StartArgs*>(p));
  if (!args->name.empty()) {
    // The kernel keeps at most 15 bytes of a thread name.
    pthread_setname_np(pthread_self(), args->name.substr(0, 15).c_str());
  }
  args->fn();
  return nullptr;
}

Error Create(pthread_t& handle, std::string name, std::function<void()> fn, size_t stack, bool detached) {
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  if (stack > 0) pthread_attr_setstacksize(&attr, stack);
  if (detached) pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
  auto args = std::make_unique<StartArgs>(StartArgs{std::move(name), std::move(fn)});
  const int rc = pthread_create(&handle, &attr, ThreadMain, args.get());
  pthread_attr_destroy(&attr);
  if (rc != 0) return Error::New(Sprintf("thread start failed: %s", std::strerror(rc)));
  args.release();  // the thread owns it now
  return Error();
}

}  // namespace

Thread& Thread::operator=(Thread&& other) noexcept {
  if (this != &other) {
    Join();
    handle_ = other.handle_;
    joinable_ = other.joinable_;
    other.joinable_ = false;
  }
  return *this;
}

Thread Thread::Start(std::string name, std::function<void()> fn, size_t stack, Error* err) {
  Thread t;
  Error e = Create(t.handle_, std::move(name), std::move(fn), stack, false);
  t.joinable_ = e.Ok();
  if (err) *err = e;
  return t;
}

void Thread::Join() {
  if (!joinable_) return;
  joinable_ = false;
  pthread_join(handle_, nullptr);
}

void Thread::Detach() {
  if (!joinable_) return;
  joinable_ = false;
  pthread_detach(handle_);
}

bool Thread::IsCurrent() const { return joinable_ && pthread_equal(handle_, pthread_self()); }

Error StartDetached(std::string name, std::function<void()> fn, size_t stack) {
  pthread_t handle;
  return Create(handle, std::move(name), std::move(fn), stack, true);
}

uint64_t GetCurrentTaskID() {
  static std::atomic<uint64_t> counter{0};
  thread_local const uint64_t id = counter.fetch_add(1, std::memory_order_relaxed) + 1;
  return id;
}

}  // namespace utils
