// The caching HTTP poster of the real host against receivers that misbehave, counting what they
// receive: one that cuts its reply short after the status line, and one that never answers.
// Records come from a TCP server's status channel, one a second, each with its time.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <filesystem>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "e2e/support/control_requests.h"
#include "e2e/support/host_process.h"
#include "e2e/support/py_http_peer.h"
#include "support/ws_peers.h"

namespace {

using e2e::Request;

// A receiver of the given mode and a host whose poster posts to it; the records are status
// records of a TCP server.
struct PosterFixture {
  explicit PosterFixture(const char* mode) : receiver(e2e::kHttpPeerScript, {mode, "{}"}) {
    const std::string url = "http://127.0.0.1:" + std::to_string(receiver.Port()) + "/up";
    host = std::make_unique<e2e::HostProcess>(e2e::HostOptions{
        .files = {{"plugs/poster.json",
                   R"([{"id":"poster","type":"net.http.cache.clt","conf":{"url":")" + url +
                       R"(","idle_sleep_interval_secs":1}},)"
                       R"({"id":"src","type":"net.tcpsvr","conf":{"status-o":{"id":"poster","topic":"st","interval":1,)"
                       R"("templ":"{\"t\":\"$now$\"}"}}}])"}},
        .args = {"-app-uuid=E2EPOST", "-cmd-addr=127.0.0.1:" + std::to_string(port)}});
    started = host->Start().Ok();
  }
  std::string StatusPage() const { return Request("http://127.0.0.1:" + std::to_string(port) + "/plug/poster/status").body; }

  testsupport::PyWsPeer receiver;
  const uint16_t port = e2e::FreeLoopbackPort();
  std::unique_ptr<e2e::HostProcess> host;
  bool started = false;
};

// Threads of pid now.
size_t Threads(pid_t pid) {
  size_t n = 0;
  for ([[maybe_unused]] const auto& t : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/task")) ++n;
  return n;
}

TEST(CachePoster, AReplyCutShortCountsAsDeliveredAndNoPackIsPostedTwice) {
  PosterFixture f("truncate");
  ASSERT_TRUE(f.started);
  auto& receiver = f.receiver;
  auto& host = f.host;
  std::vector<std::string> bodies;
  while (bodies.size() < 6) {
    const auto req = receiver.Expect("req");
    ASSERT_TRUE(req) << host->Output();
    bodies.push_back(req->AsString("body"));
  }
  EXPECT_EQ(std::set<std::string>(bodies.begin(), bodies.end()).size(), bodies.size())
      << "a pack was posted twice: " << bodies.front() << "\n" << host->Output();
  EXPECT_TRUE(host->WaitForOutput("提交数据后,读取响应异常:")) << host->Output();
  EXPECT_EQ(host->Output().find("dump"), std::string::npos) << host->Output();
  EXPECT_TRUE(host->Kill(SIGTERM).has_value());
}

TEST(CachePoster, AHangingEndpointHoldsOnePostAndTheNewestFivePacks) {
  PosterFixture f("hang");
  ASSERT_TRUE(f.started);
  auto& receiver = f.receiver;
  auto& host = f.host;
  ASSERT_TRUE(receiver.Expect("req")) << host->Output();
  ASSERT_TRUE(e2e::WaitListening(f.port, true));
  const size_t threads = Threads(host->Pid());
  // Records keep coming while the one post hangs: the cache fills to five packs and stays there.
  ASSERT_TRUE(e2e::WaitUntil([&] { return f.StatusPage().find("cache(pack):5\r\n") != std::string::npos; }))
      << f.StatusPage();
  std::this_thread::sleep_for(std::chrono::seconds(3));
  const std::string page = f.StatusPage();
  EXPECT_NE(page.find("cache(pack):5\r\n"), std::string::npos) << page;
  EXPECT_EQ(page.find("drop(pack):0\r\n"), std::string::npos) << page;  // older packs gave way
  // Only the first post reached the receiver, and no thread piled up behind it.
  receiver.Command("count");
  const auto count = receiver.Expect("count");
  ASSERT_TRUE(count);
  EXPECT_EQ(count->AsInt64("n"), 1);
  EXPECT_LE(Threads(host->Pid()), threads + 2);
  EXPECT_EQ(host->Output().find("dump"), std::string::npos) << host->Output();
  EXPECT_TRUE(host->Kill(SIGTERM).has_value());
}

}  // namespace
