// plugins::OffTimerStep: lets a timed task whose step blocks on a peer (an HTTP fetch that may
// wait for its whole connect and reply time-out) run that step away from the timer's shared
// workers, so that a peer that does not answer delays no other plug-in's timer.
//
// The wrapper returned for a step is what the timer calls: it starts the step on a thread of its
// own and answers at once; while the previous step still runs, a due step is skipped (one fetch
// at a time). It answers false, ending the task, once a finished step has answered false. The
// step should hold its plug-in only weakly until it runs (the thread then keeps it alive for the
// length of the step).
#pragma once

#include <functional>

namespace plugins {

std::function<bool()> OffTimerStep(std::function<bool()> step);

}  // namespace plugins
