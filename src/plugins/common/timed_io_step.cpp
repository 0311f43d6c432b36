#include "plugins/common/timed_io_step.h"

#include <condition_variable>
#include <cstdio>
#include <utility>

#include "foundation/threads/panic.h"

namespace plugins {

struct OffTimerStep::Shared {
  explicit Shared(std::function<bool()> fn) : step(std::move(fn)) {}
  const std::function<bool()> step;
  std::mutex mu;  // guards the two flags below and the runner's thread handle and stop mark
  std::condition_variable ended;
  bool running = false;
  bool goes_on = true;

  static void Run(Shared& s) {
    bool goes_on = true;  // a step that fails with a panic does not end the task
    utils::RunWithPanicHandler([&] { goes_on = s.step(); });
    std::lock_guard lock(s.mu);
    s.running = false;
    if (!goes_on) s.goes_on = false;
    s.ended.notify_all();
  }
};

OffTimerStep::OffTimerStep(Passkey, std::function<bool()> step) : shared_(std::make_shared<Shared>(std::move(step))) {}

// The step's thread holds only shared_, so this never runs on it: the join is safe. Once the
// timer task has let go (after a due call found no step running), it is immediate.
OffTimerStep::~OffTimerStep() {
  std::unique_lock lock(shared_->mu);
  shared_->ended.wait(lock, [&] { return !shared_->running; });
  utils::Thread ended = std::move(thread_);
  lock.unlock();
  ended.Join();
}

std::shared_ptr<OffTimerStep> OffTimerStep::Make(std::function<bool()> step) {
  return std::make_shared<OffTimerStep>(Passkey{}, std::move(step));
}

std::function<bool()> OffTimerStep::TimerTask() {
  return [self = shared_from_this()] { return self->Due(); };
}

bool OffTimerStep::Due() {
  utils::Thread ended;
  {
    std::lock_guard lock(shared_->mu);
    if (shared_->running) return true;  // the last step still waits for its peer
    ended = std::move(thread_);
  }
  ended.Join();  // its step has returned: this waits only for the thread's last instructions
  std::lock_guard lock(shared_->mu);
  if (stopped_ || !shared_->goes_on) return false;
  shared_->running = true;
  if (const utils::Error err = thread_.Start("timed-step", [shared = shared_] { Shared::Run(*shared); })) {
    shared_->running = false;
    std::fprintf(stderr, "timed step not started: %s\n", err.Text().c_str());
  }
  return true;
}

bool OffTimerStep::Stop(utils::Duration wait) {
  utils::Thread ended;
  {
    std::unique_lock lock(shared_->mu);
    stopped_ = true;
    if (thread_.IsCurrent()) return false;  // the step stops its own task: the next due call joins it
    // A step that outlasts its own time-outs is joined by the next due call once it ends.
    if (!shared_->ended.wait_for(lock, wait, [&] { return !shared_->running; })) return false;
    ended = std::move(thread_);
  }
  ended.Join();
  return true;
}

}  // namespace plugins
