#include "runtime/timers/monitor_center.h"

#include <gtest/gtest.h>

#include "foundation/text/date_helpers.h"
#include "runtime/sync_helpers.h"

namespace utils {
namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;

// The centre's task on a hand-ticked wheel whose due tasks run at once on the wheel thread.
class MonitorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    tw->ConfigClock(clock);
    tw->ConfigManualTick(true);
    tw->SetExecTaskCb([](const TWTaskRecRef& rec) { rec->DoTask(); });
    ASSERT_FALSE(tw->StartThread());
    center->ConfigWheel(tw);
    center->ConfigClock(clock);
  }
  void TearDown() override { tw->Stop(); }
  // n ticks of 100 ms; the task runs 1.1 s after it was started (tick 11), then every interval.
  void Ticks(int n) {
    tw->RemoveByHandleAndWait(0);  // no record has handle 0: waits until earlier adds are filed
    for (int i = 0; i < n; ++i) {
      clock->Advance(milliseconds(100));
      tw->Tick();
    }
  }

  std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>();
  TimeWheelRef tw = TimeWheel::NewTW(milliseconds(100));
  std::shared_ptr<MonitorCenter> center = NewMonitorCenter();
};

TEST_F(MonitorTest, FirstRunTakesBaselinesLaterRunsGiveRates) {
  auto io = NewMonitorSpeedNTimeRec();
  auto bytes = NewMonitorSpeedSizeRec();
  center->AddMonitorRec("io", io);
  ASSERT_FALSE(center->AddMonitor(bytes));
  center->CheckStartSpeedTaskEx(seconds(2));
  io->Delta(10);
  bytes->Delta(3000);
  bytes->Delta(0);  // still one more item
  Ticks(11);        // first run
  EXPECT_EQ(io->LastSpeed, 0);
  EXPECT_EQ(bytes->LastSpeedN, 0);
  io->Delta(9);
  bytes->DeltaBuf(std::string(4096, 'x'));
  Ticks(20);  // second run, 2 s later
  EXPECT_EQ(io->LastSpeed, 4);
  EXPECT_EQ(io->SpeedIO(), "4(s) 19");
  EXPECT_EQ(bytes->LastSpeedN, 0);  // 1 item in 2 s, cut toward zero
  EXPECT_EQ(bytes->LastSpeedSize, 2048);
  EXPECT_EQ(bytes->LastSpeedCalcuInfo(), "n 1, size:4096 sec: 2.00");
  EXPECT_EQ(bytes->Info(), "size: 2.00 KB (s) 6.93 KB , io:0(s) 3");
  EXPECT_EQ(bytes->SpeedInfo(), "size: 2.00 KB  /s 6.93 KB , io:0(s) 3");
  EXPECT_EQ(bytes->SizeInfo(), "3(n) 6.93 KB ");
  Ticks(20);  // nothing counted: speeds fall to 0
  EXPECT_EQ(io->LastSpeed, 0);
  EXPECT_EQ(bytes->LastSpeedSize, 0);
  bytes->Id = "conn_1_recv";
  bytes->Reset();
  EXPECT_EQ(bytes->Id, "conn_1_recv");
  EXPECT_EQ(bytes->SizeInfo(), "0(n) 0 B");
}

TEST_F(MonitorTest, ANewIntervalReplacesTheTask) {
  auto io = NewMonitorSpeedNTimeRec();
  center->AddMonitorRec("io", io);
  center->CheckStartSpeedTaskEx(seconds(2));
  center->CheckStartSpeedTaskEx(seconds(2));  // unchanged: still one task
  Ticks(11);                                  // baseline at tick 11
  center->CheckStartSpeedTaskEx(seconds(5));  // new task: ticks 22, 72, 122 ...
  io->Delta(30);
  Ticks(11);
  EXPECT_EQ(io->LastSpeed, 27);  // 30 in 1.1 s
  io->Delta(50);
  Ticks(9);  // the 2 s task's last run, at tick 31
  EXPECT_EQ(io->LastSpeed, 55);  // 50 in 0.9 s
  io->Delta(45);
  Ticks(41);
  EXPECT_EQ(io->LastSpeed, 10);  // 45 in 4.1 s: nothing ran at ticks 51 and 71
  io->Delta(100);
  Ticks(30);
  EXPECT_EQ(io->LastSpeed, 10);
  Ticks(20);
  EXPECT_EQ(io->LastSpeed, 20);  // 100 in 5 s
}

TEST(MonitorCenterRegistry, RegistrationReplacesAndRefuses) {
  auto center = NewMonitorCenter();
  center->AddMonitorRec("x", NewMonitorSpeedNTimeRec());
  auto second = NewMonitorSpeedNTimeRec();
  center->AddMonitorRec("x", second);
  EXPECT_EQ(center->Count(), 1u);
  Error err = center->AddMonitor(std::make_shared<Object>());
  ASSERT_TRUE(err);
  EXPECT_EQ(err.Text(), "not suport IMonitorRec");
  center->RemoveMonitorRec("x");
  EXPECT_EQ(center->Count(), 0u);
  int calls = 0;
  second->Id = "rec";
  second->GetInfo([&](const Variant& rec, const std::string& id, const std::string& key, const Variant& value) {
    ++calls;
    EXPECT_EQ(rec, Variant(second));
    EXPECT_EQ(id + key + value.String(), "recio0(s) 0");
  });
  EXPECT_EQ(calls, 1);
}

}  // namespace
}  // namespace utils
