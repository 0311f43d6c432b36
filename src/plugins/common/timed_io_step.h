// plugins::OffTimerStep: lets a timed task whose step blocks on a peer (an HTTP fetch that may
// wait for its whole connect and reply time-out) run that step away from the timer's shared
// workers, so that a peer that does not answer delays no other plug-in's timer.
//
// TimerTask() is what the timer calls: it starts the step on the step's own thread and answers
// at once; while the previous step still runs, a due step is skipped (one step at a time). The
// task answers false, ending itself, once a finished step has answered false or after Stop.
// The thread of a finished step is joined by the next due call, by Stop or by the destructor,
// never left detached; a due call never waits for a running step, so the timer's worker is not
// held.
//
// Stop (the owner's release): no step starts any more; waits for the running step at most
// `wait` (the step's own time-out) and joins its thread. A step still running after that is
// joined by the task's next due call once it has ended. Stop from the step's own thread only
// marks the stop. The step should hold its plug-in only weakly until it runs (the thread then
// keeps it alive for the length of the step).
#pragma once

#include <functional>
#include <memory>
#include <mutex>

#include "foundation/threads/thread.h"
#include "foundation/variant/date_time.h"

namespace plugins {

class OffTimerStep : public std::enable_shared_from_this<OffTimerStep> {
  struct Passkey {};

 public:
  OffTimerStep(Passkey, std::function<bool()> step);
  ~OffTimerStep();
  OffTimerStep(const OffTimerStep&) = delete;
  OffTimerStep& operator=(const OffTimerStep&) = delete;

  static std::shared_ptr<OffTimerStep> Make(std::function<bool()> step);

  // The timer's task; it holds the step runner.
  std::function<bool()> TimerTask();
  // True when no step runs any more: the task may then be taken off the timer at once (letting
  // the runner go then waits for nothing); false leaves the running step to the next due call.
  bool Stop(utils::Duration wait);

 private:
  struct Shared;  // what the step's thread holds
  bool Due();

  const std::shared_ptr<Shared> shared_;
  // Guarded by shared_->mu.
  utils::Thread thread_;
  bool stopped_ = false;
};

}  // namespace plugins
