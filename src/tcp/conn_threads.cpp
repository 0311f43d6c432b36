#include "tcp/conn_threads.h"

#include <utility>
#include <vector>

namespace zuknet {
namespace {

// The set whose thread the current thread is, if any.
thread_local const void* tlsSetOf = nullptr;

}  // namespace

ConnThreads::ConnThreads() : state_(std::make_shared<State>()) {}

ConnThreads::~ConnThreads() {
  std::vector<utils::Thread> left;
  {
    std::lock_guard lock(state_->mu);
    for (auto& [id, thread] : state_->running) left.push_back(std::move(thread));
    state_->running.clear();
    left.push_back(std::move(state_->ended));
  }
  for (utils::Thread& thread : left) {
    if (thread.IsCurrent()) {
      thread.Detach();
    } else {
      thread.Join();
    }
  }
}

utils::Error ConnThreads::Start(const std::string& name, std::function<void()> fn) {
  const std::shared_ptr<State> state = state_;
  // Under the lock, so that the new thread finds itself in the set when it ends.
  std::lock_guard lock(state->mu);
  const uint64_t id = ++state->nextId;
  utils::Thread thread;
  const utils::Error err = thread.Start(name, [state, id, set = state.get(), fn = std::move(fn)]() mutable {
    tlsSetOf = set;
    {
      // Whatever fn holds (often the owner of this set) is let go before the thread leaves it.
      std::function<void()> run = std::move(fn);
      run();
    }
    tlsSetOf = nullptr;
    Finish(*state, id);
  });
  if (!err) state->running.emplace(id, std::move(thread));
  return err;
}

void ConnThreads::Finish(State& state, uint64_t id) {
  utils::Thread previous;
  {
    std::lock_guard lock(state.mu);
    const auto it = state.running.find(id);
    if (it == state.running.end()) return;  // the set is gone and has let this thread go
    previous = std::move(state.ended);
    state.ended = std::move(it->second);
    state.running.erase(it);
  }
  state.cv.notify_all();
  previous.Join();
}

int ConnThreads::JoinAll(std::chrono::milliseconds limit) {
  const size_t own = OnOwnThread() ? 1 : 0;
  utils::Thread ended;
  int still = 0;
  {
    std::unique_lock lock(state_->mu);
    const auto done = [&] { return state_->running.size() <= own; };
    if (limit == kNoLimit) {
      state_->cv.wait(lock, done);
    } else {
      state_->cv.wait_for(lock, limit, done);
    }
    still = static_cast<int>(state_->running.size() - own);
    ended = std::move(state_->ended);
  }
  ended.Join();
  return still;
}

bool ConnThreads::OnOwnThread() const { return tlsSetOf == state_.get(); }

size_t ConnThreads::Running() const {
  std::lock_guard lock(state_->mu);
  return state_->running.size();
}

}  // namespace zuknet
