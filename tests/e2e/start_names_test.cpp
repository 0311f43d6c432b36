// Names the real host fills in at start: the app root of a host started through PATH (the
// program argument without a folder), and the factory variable "startup.cmd-addr" when no
// -cmd-addr is given (it is empty, not left as written).
#include <gtest/gtest.h>
#include <signal.h>

#include <filesystem>
#include <string>

#include "e2e/support/host_process.h"
#include "e2e/support/py_http_peer.h"
#include "support/ws_peers.h"

namespace {

TEST(StartNames, AppRootOfAStartThroughPathAndAnUnsetControlAddress) {
  testsupport::PyWsPeer receiver(e2e::kHttpPeerScript, {"ok", "{}"});
  const std::string url = "http://127.0.0.1:" + std::to_string(receiver.Port()) + "/$$startup.cmd-addr$$up";
  e2e::HostProcess host(
      {.files = {{"plugs/poster.json",
                  R"([{"id":"poster","type":"net.http.cache.clt","conf":{"url":")" + url + R"(","idle_sleep_interval_secs":1}},)"
                  R"({"id":"src","type":"net.tcpsvr","conf":{"status-o":{"id":"poster","interval":1}}}])"}},
       .args = {"-app-uuid=E2ENAMES"},
       .argv0 = "plghost"});
  ASSERT_TRUE(host.Start().Ok());
  ASSERT_TRUE(host.WaitForOutput("workdir:")) << host.Output();
  const std::string root = host.TextAfter("approot:");
  EXPECT_EQ(root, std::filesystem::canonical(host.WorkDir()).string());
  EXPECT_FALSE(root.ends_with("/")) << root;

  const auto req = receiver.Expect("req");
  ASSERT_TRUE(req) << host.Output();
  EXPECT_EQ(req->AsString("path"), "/up");
  EXPECT_TRUE(host.Kill(SIGTERM).has_value());
}

}  // namespace
