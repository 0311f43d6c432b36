// Two control services in one real host, and a service that re-types itself: the routes a
// service registered go with it and no other's do; a request that ends its own service is
// answered before the service closes.
#include <gtest/gtest.h>
#include <signal.h>

#include <filesystem>
#include <string>

#include "e2e/support/control_requests.h"
#include "e2e/support/host_process.h"
#include "support/temp_dir.h"
#include "wrapper/super_value.h"

namespace {

using e2e::Reply;
using e2e::Request;

TEST(ControlServices, ReleasingTheSecondServiceLeavesTheFirstOnesRoutes) {
  const uint16_t first = e2e::FreeLoopbackPort(), second = e2e::FreeLoopbackPort();
  const std::string base = "http://127.0.0.1:" + std::to_string(first);
  const std::string other = "http://127.0.0.1:" + std::to_string(second);
  e2e::HostProcess host({.files = {{"conf.json", "[]"},
                                   {"plugs/second.json",
                                    R"({"id":"ctl2","type":"net.http.plgctrl","conf":{"addr":"127.0.0.1:)" +
                                        std::to_string(second) + R"("}})"}},
                         .args = {"-app-uuid=E2ECTL", "-cmd-addr=127.0.0.1:" + std::to_string(first),
                                  "-config-file=conf.json"}});
  ASSERT_TRUE(host.Start().Ok());
  ASSERT_TRUE(e2e::WaitListening(first, true)) << host.Output();
  ASSERT_TRUE(e2e::WaitListening(second, true)) << host.Output();
  // Both listeners serve the one route map.
  EXPECT_EQ(Request(other + "/plug/").body, "invalid url()!\n") << host.Output();

  // The second service is emptied from the files: its routes were the first one's all along.
  testsupport::WriteText(host.File("plugs/second.json"), R"({"id":"ctl2","type":"NONE"})");
  EXPECT_EQ(Request(base + "/sys/reload", "{}").body, R"({"code":0})") << host.Output();
  ASSERT_TRUE(e2e::WaitListening(second, false)) << host.Output();
  struct Case {
    const char* path;
    const char* body;
    const char* status;
  };
  const Case cases[] = {
      {"/plug/", "", "503"},
      {"/plug/status", "", "200"},
      {"/plug/do", "", "503"},
      {"/plug/changed", "", "200"},
      {"/sys/cmd", R"({"id":"x","type":"core.iochannel"})", "200"},
      {"/sys/reload", "{}", "200"},
      {"/plug/status/workers", "", "200"},
  };
  for (const Case& c : cases) EXPECT_EQ(Request(base + c.path, c.body).status, c.status) << c.path;
  EXPECT_EQ(Request(base + "/plug/x").status, "503");  // made by the "/sys/cmd" above
  EXPECT_EQ(host.Output().find("dump"), std::string::npos) << host.Output();
  EXPECT_TRUE(host.Kill(SIGTERM).has_value());
}

TEST(ControlServices, ARequestThatEmptiesItsOwnServiceIsAnsweredFirst) {
  const uint16_t port = e2e::FreeLoopbackPort();
  const std::string base = "http://127.0.0.1:" + std::to_string(port);
  e2e::HostProcess host({.files = {{"conf.json", "[]"}},
                         .args = {"-app-uuid=E2ESELF", "-cmd-addr=127.0.0.1:" + std::to_string(port),
                                  "-config-file=conf.json"}});
  ASSERT_TRUE(host.Start().Ok());
  ASSERT_TRUE(e2e::WaitListening(port, true)) << host.Output();
  // "/sys/cmd" may not touch a control service; the operator's files may.
  const Reply refused = Request(base + "/sys/cmd", R"({"id":"net.http.plgctrl","type":"NONE"})");
  EXPECT_EQ(wrapper::NewSVFromBuf(refused.body).value.AsString("msg"),
            "nothing of the batch was loaded: [net.http.plgctrl] was refused: "
            "[net.http.plgctrl]类型的插件不能由命令消息配置");
  std::filesystem::create_directories(host.File("plugs"));
  testsupport::WriteText(host.File("plugs/ctl.json"), R"({"id":"net.http.plgctrl","type":"NONE"})");
  const Reply r = Request(base + "/sys/reload", "{}");
  EXPECT_EQ(r.status, "200");
  EXPECT_EQ(r.body, R"({"code":0})");
  EXPECT_TRUE(e2e::WaitListening(port, false));
  EXPECT_TRUE(host.WaitForOutput("插件被关闭, 停止服务")) << host.Output();
  EXPECT_TRUE(host.Running());
  EXPECT_EQ(host.Output().find("dump"), std::string::npos) << host.Output();
}

}  // namespace
