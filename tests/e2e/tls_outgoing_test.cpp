// Outgoing TLS of the real plghost, trusting a throw-away authority through SSL_CERT_FILE (the
// test's environment, which the host inherits). WebSocket bridges dial a verified wss:// server
// and servers they must refuse or that misbehave (an untrusted certificate, bytes that are not
// TLS, a peer that vanishes in the handshake); the command fetcher follows a redirect to
// https:// and loads what it fetched there. Every failure is logged as a connect failure (once
// while it repeats) and dialled again, and the host's descriptors and threads stay level while it retries.
#include <dirent.h>
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <string>
#include <thread>

#include "e2e/support/control_requests.h"
#include "e2e/support/host_process.h"
#include "support/http_stub.h"
#include "support/tls_peers.h"
#include "support/ws_peers.h"

namespace {

using testsupport::TlsFront;

int OpenDescriptors(pid_t pid) {
  int n = 0;
  if (DIR* d = ::opendir(("/proc/" + std::to_string(pid) + "/fd").c_str())) {
    while (const dirent* e = ::readdir(d)) n += e->d_name[0] != '.';
    ::closedir(d);
  }
  return n;
}

int Threads(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);) {
    if (line.rfind("Threads:", 0) == 0) return std::stoi(line.substr(8));
  }
  return -1;
}

std::string Bridge(const std::string& id, const std::string& url) {
  return R"({"id":")" + id + R"(","type":"net.wsclt.ex","conf":{"url":")" + url + R"("}})";
}

struct Counts {
  int fds, threads;
};

Counts LowestCounts(pid_t pid) {
  Counts low{OpenDescriptors(pid), Threads(pid)};
  // 7 s: past the pool's linger (a worker above the minimum stays until the pool has had a
  // spare one for 5 s), so a worker that a round needed has left by the lowest count. The 100 ms
  // are the pace of the samples over that window, whose lowest figure is the verdict's.
  for (int i = 0; i < 70; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    low.fds = std::min(low.fds, OpenDescriptors(pid));
    low.threads = std::min(low.threads, Threads(pid));
  }
  return low;
}

TEST(TlsOutgoing, VerifiedPeersAreReachedAndEveryOtherIsRefusedAndRetried) {
  const auto& pki = testsupport::TestPki::Get();
  testsupport::PyWsPeer ws_server(testsupport::kWsServerScript);
  const int ws_port = ws_server.Port();
  TlsFront good(pki.good, ws_port), untrusted(pki.untrusted, ws_port);
  TlsFront garbage(pki.good, ws_port, TlsFront::Mode::kGarbage), vanish(pki.good, ws_port, TlsFront::Mode::kVanish);

  testsupport::HttpStub start, commands;
  TlsFront commands_front(pki.good, commands.Port());
  start.Script({{302, "", "", commands_front.Url("https", "/cmd", "localhost")}});
  commands.Script({{200, R"({"cmd-list":[{"id":"fetched","type":"core.subscriber"}]})"}});

  const std::string bad_url = untrusted.Url("wss", "/ws");
  e2e::HostProcess host(
      {.files = {{"plugs/good.json", Bridge("good", good.Url("wss", "/ws", "localhost"))},
                 {"plugs/untrusted.json", Bridge("untrusted", bad_url)},
                 {"plugs/garbage.json", Bridge("garbage", garbage.Url("wss", "/ws"))},
                 {"plugs/vanish.json", Bridge("vanish", vanish.Url("wss", "/ws"))},
                 {"plugs/fetch.json", R"({"id":"fetch","type":"net.http.cmd.clt","conf":{"url":")" +
                                          start.Url("/start") + R"("}})"}},
       .args = {"-cmd-addr=127.0.0.1:" + std::to_string(e2e::FreeLoopbackPort())}});
  ASSERT_TRUE(host.Start().Ok());

  auto open = ws_server.Expect("open");
  ASSERT_TRUE(open) << host.Output();
  EXPECT_EQ(open->AsString("origin"), "https://localhost:" + std::to_string(good.Port()));
  EXPECT_EQ(good.LastServerName(), "localhost");

  const std::string refused = "连接服务器(" + bad_url + ")异常:tls: certificate verify failed: unable to get local issuer certificate";
  ASSERT_TRUE(host.WaitForOutput(refused)) << host.Output();
  EXPECT_TRUE(host.WaitForOutput("tls: handshake: connection closed by peer")) << host.Output();
  EXPECT_TRUE(host.WaitForOutput(garbage.Url("wss", "/ws") + ")异常:tls: ")) << host.Output();
  EXPECT_EQ(untrusted.Handshakes(), 0);

  ASSERT_TRUE(host.WaitForOutput("加载成功插件:1")) << host.Output();
  ASSERT_EQ(commands.Count(), 1u);
  EXPECT_EQ(commands.Got()[0].target, "/cmd");

  // Each refused bridge dials again after a pause that grows (about 1, 2, 4 s ...), and logs a
  // failure of one kind once in a row; what a failed dial takes, it gives back. The counts are
  // the lowest over the seven seconds after a round (a pool worker that a round started
  // lingers before it leaves).
  ASSERT_TRUE(e2e::WaitUntil([&] { return untrusted.Accepted() >= 2; })) << host.Output();
  const Counts after_second = LowestCounts(host.Pid());
  ASSERT_TRUE(e2e::WaitUntil([&] { return untrusted.Accepted() >= 3; })) << host.Output();
  const Counts after_third = LowestCounts(host.Pid());
  EXPECT_EQ(host.Count(refused), 1) << host.Output();
  EXPECT_LE(after_third.fds, after_second.fds);
  EXPECT_LE(after_third.threads, after_second.threads);
  EXPECT_EQ(untrusted.Handshakes(), 0);
  EXPECT_TRUE(host.Kill(SIGTERM).has_value());
}

}  // namespace
