// RemoveTask: an owner that goes takes its repeating task off the wheel at once, so that what
// the task holds is freed now rather than at its next run, and on the default wheel the task's
// group in DefaultWorkers goes with it.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>

#include "runtime/pool/default_workers.h"
#include "runtime/timers/default_time_wheel.h"
#include "support/eventually.h"

namespace utils {
namespace {

using testsupport::Eventually;

// A wheel of the test's own, ticking on its thread, whose runs go to DefaultWorkers as the
// default wheel's do.
TimeWheelRef OwnWheel() {
  TimeWheelRef tw = TimeWheel::NewTW(Duration(0));
  tw->SetExecTaskCb(Func_ExecTask_GroupSync);
  EXPECT_FALSE(tw->StartThread());
  return tw;
}

TEST(RemoveTaskTest, TheTaskIsOffTheWheelAtOnceAndItsGroupGoes) {
  const TimeWheelRef own = OwnWheel();
  for (const TimeWheelRef& wheel : {TimeWheelRef(), own}) {
    SCOPED_TRACE(wheel ? "own wheel" : "default wheel");
    const Variant id(wheel ? "remove-task-own" : "remove-task-default");
    auto held = std::make_shared<int>(0);  // what the task keeps alive
    std::atomic<int> runs{0};
    (wheel ? wheel : DefaultTW())->AddTaskAfterInterval(id, Duration(0), 200 * Millisecond, [held, &runs] {
      ++runs;
      return true;  // repeats until taken off
    });
    ASSERT_TRUE(Eventually([&] { return runs >= 1; }));
    ASSERT_NE(MustDefaultWorkers()->GroupStatus(id), "NULL");  // a repeating task keeps its group
    RemoveTask(id, wheel);
    // The record is gone (a run under way lets it go when it ends), and nothing else holds held.
    EXPECT_TRUE(Eventually([&] { return held.use_count() == 1; }));
    // Only the default wheel's group is released here: an own wheel's runs may go to any pool.
    if (!wheel) EXPECT_TRUE(Eventually([&] { return MustDefaultWorkers()->GroupStatus(id) == "NULL"; }));
    else MustDefaultWorkers()->ReleaseGroup(id);
  }
  own->Stop();
}

}  // namespace
}  // namespace utils
