// A resource download through the real host replaces resources only with resources: a 200 reply
// that is a status object ({"code":-1,"msg":"maintenance"}) leaves the resource file and the
// registered resources as they were, and the reload says why.
#include <gtest/gtest.h>
#include <signal.h>

#include <fstream>
#include <iterator>
#include <string>

#include "e2e/support/control_requests.h"
#include "e2e/support/host_process.h"
#include "e2e/support/py_http_peer.h"
#include "support/ws_peers.h"
#include "wrapper/super_value.h"

namespace {

std::string FileText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

TEST(DBResDownloadE2E, AStatusReplyReplacesNoResources) {
  testsupport::PyWsPeer server(e2e::kHttpPeerScript, {"paths", R"({"/res":{"code":-1,"msg":"maintenance"}})"});
  const std::string url = "http://127.0.0.1:" + std::to_string(server.Port()) + "/res";
  const std::string local = R"({"list":{"r1":{"$sel":{"type":1,"sql":"select 1 as a"}}}})";
  const uint16_t port = e2e::FreeLoopbackPort();
  e2e::HostProcess host(e2e::HostOptions{
      .files = {{"res/dl.json", local},
                {"plugs/db.json", R"([{"id":"db1","type":"db.base","conf":{"api-prefix":"/db/",
                   "default-datasourceid":"d","datasource":[{"id":"d","connstring":"e2e_dl.db","drivername":"sqlite3"}],
                   "db-res-file":"res/dl.json","db-res-url":")" + url + R"("}}])"}},
      .args = {"-cmd-addr=127.0.0.1:" + std::to_string(port)}});
  ASSERT_TRUE(host.Start().Ok());
  ASSERT_TRUE(host.WaitForOutput("准备启动")) << host.Output();
  const std::string base = "http://127.0.0.1:" + std::to_string(port) + "/db/";
  auto list = [&] { return wrapper::NewSVFromBuf(e2e::Request(base + "r1/list", "{}").body).value; };
  ASSERT_EQ(list().AsInt64("code", -9), 0) << host.Output();

  const e2e::Reply reload = e2e::Request(base + "sys/res/reload", "{}");
  const wrapper::SuperValue reply = wrapper::NewSVFromBuf(reload.body).value;
  EXPECT_EQ(reply.AsInt64("code", 0), -1) << reload.body;
  EXPECT_EQ(reply.StringByName("msg"), "下载的资源文件中没有资源定义") << reload.body;
  EXPECT_TRUE(server.Expect("req"));
  EXPECT_EQ(FileText(host.File("res/dl.json")), local);
  EXPECT_EQ(list().AsInt64("code", -9), 0);
  for (const char* id : {"code", "msg"}) {
    EXPECT_NE(e2e::Request(base + std::string(id) + "/list", "{}").body.find("找不到对应的资源"), std::string::npos) << id;
  }
  EXPECT_TRUE(host.Kill(SIGTERM).has_value());
}

}  // namespace
