#include "platform/os/thread.h"

#include <cstring>
#include <memory>
#include <utility>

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

}  // namespace

Thread::Thread(Thread&& other) noexcept
    : handle_(other.handle_), joinable_(std::exchange(other.joinable_, false)) {}

Thread& Thread::operator=(Thread&& other) noexcept {
  if (this != &other) {
    Join();
    handle_ = other.handle_;
    joinable_ = std::exchange(other.joinable_, false);
  }
  return *this;
}

Error Thread::Start(const std::string& name, size_t stack, std::function<void()> fn) {
  Join();
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, stack);
  auto launch = std::make_unique<Launch>(Launch{name, std::move(fn)});
  const int rc = pthread_create(&handle_, &attr, Run, launch.get());
  pthread_attr_destroy(&attr);
  if (rc != 0) return Error::New(std::string("thread start failed: ") + std::strerror(rc));
  launch.release();  // Run owns it now
  joinable_ = true;
  return {};
}

void Thread::Join() {
  if (!std::exchange(joinable_, false)) return;
  pthread_join(handle_, nullptr);
}

void Thread::Detach() {
  if (!std::exchange(joinable_, false)) return;
  pthread_detach(handle_);
}

}  // namespace platform::os
