// The control service's restart loop on real loopback sockets: it follows address changes,
// retries after a failed listen, and its release ends the loop and frees the port.
#include "plugins/core/service_loop.h"

#include <gtest/gtest.h>

#include <thread>

#include "host/host_fixture.h"
#include "support/eventually.h"
#include "support/tcp_peers.h"

namespace plgnet {
namespace {

using tcptest::Accepts;
using testsupport::Eventually;

// A loop running on its own thread, released and joined at the end.
struct RunningLoop {
  RunningLoop() : thread([this] { loop.Run("test.loop"); }) {}
  ~RunningLoop() { End(); }
  void End() {
    loop.Release();
    if (thread.joinable()) thread.join();
  }
  ServiceLoop loop;
  std::thread thread;
};

TEST(ServiceLoop, FollowsTheAddressAndFreesThePortOnRelease) {
  RunningLoop running;
  const uint16_t first = tcptest::FreePort();
  running.loop.SetAddr("127.0.0.1:" + std::to_string(first));
  ASSERT_TRUE(Eventually([&] { return Accepts(first); }));

  // The same address again keeps the server; a new one moves it.
  running.loop.SetAddr("127.0.0.1:" + std::to_string(first));
  EXPECT_TRUE(Accepts(first));
  const uint16_t second = tcptest::FreePort();
  running.loop.SetAddr("127.0.0.1:" + std::to_string(second));
  ASSERT_TRUE(Eventually([&] { return Accepts(second); }));
  EXPECT_TRUE(Eventually([&] { return !Accepts(first); }));

  running.End();
  EXPECT_FALSE(Accepts(second));
  const tcptest::Listener again(second);
  EXPECT_TRUE(again.ok());
}

TEST(ServiceLoop, AFailedListenIsLoggedAndANewAddressEndsTheRetryWait) {
  const auto log = hosttest::RecordingLogger::Install();
  const tcptest::Listener taken;
  ASSERT_TRUE(taken.ok());
  {
    RunningLoop running;
    running.loop.SetCaption("ctl");
    running.loop.SetAddr(taken.addr());
    ASSERT_TRUE(Eventually([&] { return !log->Find("[ctl]服务启动失败, 10秒后重试!:listen tcp").empty(); }));
    EXPECT_EQ(log->Find("[ctl]准备启动:" + taken.addr()).size(), 1u);
    const uint16_t free_port = tcptest::FreePort();
    running.loop.SetAddr("127.0.0.1:" + std::to_string(free_port));
    ASSERT_TRUE(Eventually([&] { return Accepts(free_port); }));

    running.End();
    const auto closed = log->Find("[ctl]插件被关闭, 停止服务:server closed");
    ASSERT_EQ(closed.size(), 1u);
    EXPECT_EQ(closed[0].type, "test.loop");
    EXPECT_EQ(closed[0].level, "info");
  }
  // Released while it waits to retry: the join returns.
  {
    RunningLoop waiting;
    waiting.loop.SetAddr(taken.addr());
    ASSERT_TRUE(Eventually([&] { return log->Find("服务启动失败").size() == 2; }));
    waiting.End();
  }
  log->Uninstall();
}

}  // namespace
}  // namespace plgnet
