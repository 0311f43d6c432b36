// Idle disconnects, driven by a hand-moved clock and a wheel ticked by the test.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "foundation/variant/clock.h"
#include "runtime/wheel/time_wheel.h"
#include "support/eventually.h"
#include "support/tcp_peers.h"
#include "tcp/tcp_server.h"

namespace zuknet {
namespace {

using std::chrono::milliseconds;
using testsupport::Eventually;

constexpr utils::Duration kRoll = milliseconds(100);
constexpr int64_t kGrid = 1600000000;  // a multiple of the 5 s check interval

class TcpServerIdle : public ::testing::Test {
 protected:
  // Starts the clock `before` ahead of a whole multiple of the check interval, so that the
  // checks fall on known idle times.
  void StartAt(utils::Duration before) {
    clock = std::make_shared<utils::ManualClock>(
        utils::Time::FromUnix(kGrid, 0, utils::Zone::UTC()).Add(-before));
    wheel->ConfigClock(clock);
    wheel->ConfigManualTick(true);
    wheel->SetExecTaskCb([](const utils::TWTaskRecRef& rec) { rec->DoTask(); });
    ASSERT_FALSE(wheel->StartThread());
    server->ConfigClock(clock);
    server->ConfigWheel(wheel);
    server->SetAddress("127.0.0.1:0", {});
    server->Start();
    ASSERT_TRUE(Eventually([&] { return server->GetListenPort() != 0; }));
  }
  void TearDown() override {
    server->Stop();
    wheel->Stop();
  }
  void Ticks(int n) {
    wheel->RemoveByHandleAndWait(0);  // no record has handle 0: waits until earlier adds are filed
    for (int i = 0; i < n; ++i) {
      clock->Advance(kRoll);
      wheel->Tick();
    }
  }
  TcpServer::ConnRef ConnectOne(tcptest::Peer& peer) {
    EXPECT_TRUE(peer.valid());
    EXPECT_TRUE(Eventually([&] { return server->GetOnlineCnt() == 1; }));
    TcpServer::ConnRef conn;
    server->RangeOnlineList([&](const TcpServer::ConnRef& c) { return conn = c, false; });
    return conn;
  }

  std::shared_ptr<utils::ManualClock> clock;
  utils::TimeWheelRef wheel = utils::TimeWheel::NewTW(kRoll);
  std::shared_ptr<TcpServer> server = NewTcpServerEx("idle");
};

struct KickCase {
  int64_t beforeMs;     // the connection starts this long before a check-interval boundary
  int ticksToKick;      // ticks until the check that kicks it
  const char* seconds;  // idle seconds that check names
};

class TcpServerKick : public TcpServerIdle, public ::testing::WithParamInterface<KickCase> {};

// A time-out of 10 s is checked every 5 s; a connection is kicked only when idle for more than
// 10 whole seconds at a check: idle 10.9 s stays until the check at 15.9 s, idle 11 s goes.
TEST_P(TcpServerKick, KicksConnectionsIdleForMoreWholeSecondsThanTheTimeOut) {
  const KickCase c = GetParam();
  EXPECT_TRUE(server->ConfigKickTimeOut(10));
  StartAt(milliseconds(c.beforeMs));
  tcptest::Peer peer(tcptest::Peer::Dial(server->GetListenPort()));
  const auto conn = ConnectOne(peer);
  Ticks(c.ticksToKick - 1);
  EXPECT_FALSE(conn->Closed()) << conn->GetDisReason();
  Ticks(1);
  EXPECT_TRUE(conn->Closed());
  EXPECT_EQ(conn->GetDisReason(),
            conn->GetRemoteAddr() + " 超时" + c.seconds + "秒，未进行数据交互,请求断开连接");
  EXPECT_TRUE(peer.SeesEnd());
}

INSTANTIATE_TEST_SUITE_P(IdleTimes, TcpServerKick,
                         ::testing::Values(KickCase{900, 159, "15"}, KickCase{1000, 110, "11"}));

TEST_F(TcpServerIdle, TrafficKeepsAConnectionOnline) {
  EXPECT_TRUE(server->ConfigCheckTimeoutInterval(5));
  EXPECT_TRUE(server->ConfigKickTimeOut(10));
  EXPECT_FALSE(server->ConfigKickTimeOut(10));
  StartAt(milliseconds(0));
  tcptest::Peer peer(tcptest::Peer::Dial(server->GetListenPort()));
  const auto conn = ConnectOne(peer);
  for (int i = 0; i < 6; ++i) {
    Ticks(50);
    ASSERT_TRUE(peer.Send("x"));
    const int64_t expected = i + 1;
    ASSERT_TRUE(Eventually([&] { return conn->GetRecvBytes() == expected; }));
  }
  EXPECT_FALSE(conn->Closed()) << conn->GetDisReason();
  EXPECT_EQ(conn->GetTimeOut(), utils::Duration(0));
}

// A time-out of one second gives a check interval of half a second cut to 0: no checks run.
TEST_F(TcpServerIdle, ATimeOutOfOneSecondRunsNoCheck) {
  EXPECT_TRUE(server->ConfigKickTimeOut(1));
  StartAt(milliseconds(0));
  tcptest::Peer peer(tcptest::Peer::Dial(server->GetListenPort()));
  const auto conn = ConnectOne(peer);
  Ticks(300);
  EXPECT_FALSE(conn->Closed()) << conn->GetDisReason();
  EXPECT_EQ(conn->GetTimeOut(), std::chrono::seconds(30));
}

}  // namespace
}  // namespace zuknet
