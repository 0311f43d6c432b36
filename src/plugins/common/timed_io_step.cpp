#include "plugins/common/timed_io_step.h"

#include <atomic>
#include <cstdio>
#include <memory>

#include "foundation/panic.h"

namespace plugins {
namespace {

struct StepState {
  std::atomic<bool> running{false};
  std::atomic<bool> goes_on{true};
};

}  // namespace

std::function<bool()> OffTimerStep(std::function<bool()> step) {
  auto state = std::make_shared<StepState>();
  auto shared_step = std::make_shared<std::function<bool()>>(std::move(step));
  return [state, shared_step] {
    if (!state->goes_on.load()) return false;
    if (state->running.exchange(true)) return true;  // the last step still waits for its peer
    const utils::Error err = utils::GoFunc2([state, shared_step] {
      struct Done {  // also when the step fails with a panic
        StepState& s;
        ~Done() { s.running.store(false); }
      } done{*state};
      if (!(*shared_step)()) state->goes_on.store(false);
    });
    if (err) {
      state->running.store(false);
      std::fprintf(stderr, "timed step not started: %s\n", err.Text().c_str());
    }
    return true;
  };
}

}  // namespace plugins
