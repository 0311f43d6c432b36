// The caching HTTP poster of the real host against receivers that misbehave, counting what they
// receive: one that cuts its reply short after the status line, one that never answers, one
// behind a proxy that answers 502 for a while, and one that refuses every pack with 500.
// Records come from a TCP server's status channel, one a second, each with its time.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <cstdlib>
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
  // The bodies of the next n posts the receiver got (fewer when it ended or hung).
  std::vector<std::string> NextBodies(size_t n) {
    std::vector<std::string> bodies;
    while (bodies.size() < n) {
      const auto req = receiver.Expect("req");
      if (!req) break;
      bodies.push_back(req->AsString("body"));
    }
    return bodies;
  }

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
  auto& host = f.host;
  const std::vector<std::string> bodies = f.NextBodies(6);
  ASSERT_EQ(bodies.size(), 6u) << host->Output();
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
  // Older packs give way to newer ones: drops are counted while the cache stays at five.
  const auto drops = [](const std::string& page) {
    const size_t at = page.find("drop(pack):");
    return at == std::string::npos ? -1L : std::atol(page.c_str() + at + 11);
  };
  ASSERT_TRUE(e2e::WaitUntil([&] { return drops(f.StatusPage()) >= 3; })) << f.StatusPage();
  const std::string page = f.StatusPage();
  EXPECT_NE(page.find("cache(pack):5\r\n"), std::string::npos) << page;
  // Only the first post reached the receiver, and no thread piled up behind it.
  receiver.Command("count");
  const auto count = receiver.Expect("count");
  ASSERT_TRUE(count);
  EXPECT_EQ(count->AsInt64("n"), 1);
  EXPECT_LE(Threads(host->Pid()), threads + 2);
  EXPECT_EQ(host->Output().find("dump"), std::string::npos) << host->Output();
  EXPECT_TRUE(host->Kill(SIGTERM).has_value());
}

TEST(CachePoster, PacksAnsweredWith502WaitAndAreDeliveredInOrderOnceTheEndpointIsBack) {
  PosterFixture f("502");
  ASSERT_TRUE(f.started);
  auto& host = f.host;
  // The oldest pack is offered again and again while the proxy answers 502.
  const std::vector<std::string> refused = f.NextBodies(3);
  ASSERT_EQ(refused.size(), 3u) << host->Output();
  EXPECT_EQ(refused[1], refused[0]);
  EXPECT_EQ(refused[2], refused[0]);
  f.receiver.Command("mode", "ok");
  // Packs go out oldest first, so a newer one is posted only once the kept one left the cache;
  // nothing was dropped, so it was delivered.
  std::vector<std::string> next;
  do {
    next = f.NextBodies(1);
    ASSERT_EQ(next.size(), 1u) << host->Output();
  } while (next[0] == refused[0]);
  EXPECT_NE(f.StatusPage().find("drop(pack):0\r\n"), std::string::npos) << f.StatusPage();
  EXPECT_NE(host->Output().find("提交数据出现了异常:502 Bad Gateway"), std::string::npos) << host->Output();
  EXPECT_EQ(host->Output().find("the endpoint refused"), std::string::npos) << host->Output();
  EXPECT_TRUE(host->Kill(SIGTERM).has_value());
}

TEST(CachePoster, PacksRefusedWith500AreCountedAsDroppedAndLoggedAtAPace) {
  PosterFixture f("500");
  ASSERT_TRUE(f.started);
  auto& host = f.host;
  const auto began = std::chrono::steady_clock::now();
  const std::vector<std::string> bodies = f.NextBodies(3);
  ASSERT_EQ(bodies.size(), 3u) << host->Output();
  EXPECT_EQ(std::set<std::string>(bodies.begin(), bodies.end()).size(), 3u) << "a refused pack is not posted again";
  ASSERT_TRUE(host->WaitForOutput("the endpoint refused 1 pack(s), dropped them (last reply: 500 Internal Server Error)"))
      << host->Output();
  // One line per 10 s at most, however many packs were refused.
  const auto secs = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - began).count();
  EXPECT_LE(host->Count("the endpoint refused"), 1 + secs / 10) << host->Output();
  const std::string page = f.StatusPage();
  EXPECT_EQ(page.find("drop(pack):0\r\n"), std::string::npos) << page;
  EXPECT_EQ(page.find("drop(pack):1\r\n"), std::string::npos) << page;
  EXPECT_TRUE(host->Kill(SIGTERM).has_value());
}

}  // namespace
