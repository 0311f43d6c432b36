// Outgoing clients of the real host against servers that turn them away, and their release
// while a name lookup hangs.
//
// A caster that accepts and closes at once, and a WebSocket server that closes every
// connection right after the upgrade, see a few dials in the first seconds (pauses of about
// 1, 2, 4 s), not hundreds a second; the host logs the short connections once. A caster that
// was gone and comes back is reached within about a second, the pace of its refused dials, and
// the recovery is logged once. Releasing clients whose server name never resolves is answered
// while their lookups still hang.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "e2e/support/control_requests.h"
#include "e2e/support/host_process.h"
#include "support/tcp_peers.h"
#include "support/ws_peers.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using tcptest::Listener;
using tcptest::Peer;

// A WebSocket server that closes every connection as soon as it is upgraded; one "open" line
// per connection.
constexpr const char* kClosingWsServer = R"PY(
import asyncio, json, sys, websockets
def out(**kw):
    sys.stdout.write(json.dumps(kw) + "\n"); sys.stdout.flush()
async def handler(ws, path):
    out(ev="open")
    await ws.close()
async def main():
    loop = asyncio.get_running_loop()
    async with websockets.serve(handler, "127.0.0.1", 0) as server:
        out(ev="port", port=server.sockets[0].getsockname()[1])
        await loop.run_in_executor(None, sys.stdin.readline)
asyncio.run(main())
)PY";

std::string Control(uint16_t port) { return "http://127.0.0.1:" + std::to_string(port); }

size_t Count(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size())) ++n;
  return n;
}

TEST(OutgoingClients, TheCasterClientBacksOffFromACasterThatClosesAtOnceAndComesBackQuickly) {
  Listener caster;
  ASSERT_TRUE(caster.ok());
  const std::string plug = R"({"id":"clt","type":"comm.tcpclt","conf":{"remoteaddr":")" + caster.addr() + R"("}})";
  e2e::HostProcess host({.files = {{"plugs/clt.json", plug}}, .args = {"-app-uuid=E2EBACKOFF"}});
  ASSERT_TRUE(host.Start().Ok());

  // A caster that closes every connection it accepts: the client dials at once, then after
  // pauses of about 1, 2 and 4 s (80-120 %), each at least 80 % of its nominal length (without
  // the pauses it dialled about a thousand times a second). A loaded machine only lengthens them.
  std::vector<Clock::time_point> dials;
  for (int i = 0; i < 4; ++i) {
    const int fd = caster.Accept();
    ASSERT_GE(fd, 0) << "dial " << i + 1 << "\n" << host.Output();
    dials.push_back(Clock::now());
    ::close(fd);
  }
  EXPECT_GE(dials[1] - dials[0], 800ms);
  EXPECT_GE(dials[2] - dials[1], 1600ms);
  EXPECT_GE(dials[3] - dials[2], 3200ms);
  EXPECT_EQ(Count(host.Output(), "连接建立后很快断开"), 1u) << host.Output();

  // A connection that lives ends the streak and is logged as the recovery, once.
  Peer kept(caster.Accept());
  ASSERT_TRUE(kept.valid()) << host.Output();
  // The connection must live 5 s on the host's own clock before a read counts it as lived; a
  // sleep only ever lasts longer, so a loaded machine cannot make this pass or fail.
  std::this_thread::sleep_for(5500ms);
  ASSERT_TRUE(kept.Send("$"));
  EXPECT_TRUE(host.WaitForOutput("连接已恢复")) << host.Output();
  kept.Close();
  // The dial after a connection that lived comes at once: before the pause that the streak had
  // come to (about 4 s, measured above with the machine's delay in it) could have passed.
  const Clock::time_point closed = Clock::now();
  Peer again(caster.Accept());
  ASSERT_TRUE(again.valid());
  EXPECT_LT(Clock::now() - closed, dials[3] - dials[2]);
  EXPECT_EQ(Count(host.Output(), "连接已恢复"), 1u) << host.Output();
}

TEST(OutgoingClients, TheCasterClientReachesACasterThatComesBackWithinASecond) {
  const uint16_t port = tcptest::FreePort();  // nobody listens there, and no other test process is handed it
  const std::string plug = R"({"id":"clt","type":"comm.tcpclt","conf":{"remoteaddr":"127.0.0.1:)" + std::to_string(port) + R"("}})";
  e2e::HostProcess host({.files = {{"plugs/clt.json", plug}}, .args = {"-app-uuid=E2EBACK"}});
  ASSERT_TRUE(host.Start().Ok());
  ASSERT_TRUE(host.WaitForOutput("连接失败, 稍后重连")) << host.Output();
  // Refused dials, about one a second. A pause that grew with each of them (1, 2, 4, 8, 16 s,
  // each 80-120 %) would have made its fourth dial by 18 s and its fifth not before 24.8 s: a
  // caster back at 18.5 s would wait 6.3 s or more for it.
  std::this_thread::sleep_for(18500ms);  // the caster's outage, which the client must sit through
  Listener caster(port);
  ASSERT_TRUE(caster.ok());
  const Clock::time_point back = Clock::now();
  Peer conn(caster.Accept());
  ASSERT_TRUE(conn.valid()) << host.Output();
  // The pause after a refused dial is 1 s + 20 % at most, however many came before; 6 s tells
  // it from the grown pause above and leaves a loaded machine five times that pause.
  EXPECT_LT(Clock::now() - back, 6s);
  EXPECT_EQ(Count(host.Output(), "连接失败, 稍后重连"), 1u) << host.Output();
}

TEST(OutgoingClients, TheWebSocketClientBacksOffFromAServerThatClosesAfterTheUpgrade) {
  testsupport::PyWsPeer server(kClosingWsServer);
  const std::string url = "ws://127.0.0.1:" + std::to_string(server.Port()) + "/t";
  const std::string plug = R"({"id":"bridge","type":"net.wsclt.ex","conf":{"url":")" + url + R"("}})";
  e2e::HostProcess host({.files = {{"plugs/ws.json", plug}}, .args = {"-app-uuid=E2EWSBACKOFF"}});
  ASSERT_TRUE(host.Start().Ok());
  // The opens come after pauses of about 1, 2 and 4 s, each at least 80 % of it.
  std::vector<Clock::time_point> opens;
  for (int i = 0; i < 4; ++i) {
    ASSERT_TRUE(server.Expect("open")) << "open " << i + 1 << "\n" << host.Output();
    opens.push_back(Clock::now());
  }
  EXPECT_GE(opens[1] - opens[0], 800ms);
  EXPECT_GE(opens[2] - opens[1], 1600ms);
  EXPECT_GE(opens[3] - opens[2], 3200ms);
  EXPECT_EQ(Count(host.Output(), "连接建立后很快断开"), 1u) << host.Output();
}

// A resolver that takes every query and never answers, for a host whose /etc/resolv.conf
// names it: plghost runs in a mount namespace of its own, where a file of the test is bound
// over /etc/resolv.conf. Needs root (unshare, mount, port 53); skipped elsewhere.
class HungResolver : public ::testing::Test {
 protected:
  // The name asked for by the next query that arrives, "" when none came within ms.
  std::string NextQueryName(int ms) {
    pollfd p{fd_, POLLIN, 0};
    unsigned char packet[512];
    if (::poll(&p, 1, ms) != 1) return "";
    const ssize_t got = ::recv(fd_, packet, sizeof packet, 0);
    std::string name;
    for (ssize_t at = 12; at < got && packet[at] != 0; at += packet[at] + 1) {  // labels after the header
      if (!name.empty()) name += '.';
      name.append(reinterpret_cast<const char*>(packet) + at + 1,
                  static_cast<size_t>(std::min<ssize_t>(packet[at], got - at - 1)));
    }
    return name;
  }

  void SetUp() override {
    fd_ = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(53);
    addr.sin_addr.s_addr = htonl(0x7f00004d);  // 127.0.0.77
    if (::geteuid() != 0 || ::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        std::system("unshare -m true 2>/dev/null") != 0) {
      GTEST_SKIP() << "needs root for a mount namespace and a resolver on 127.0.0.77:53";
    }
  }
  void TearDown() override {
    if (fd_ >= 0) ::close(fd_);
  }
  int fd_ = -1;
};

TEST_F(HungResolver, ReleasingClientsWhoseNameLookupHangsAnswersAtOnce) {
  const uint16_t cmd = tcptest::FreePort();
  const std::string plugs = R"([{"id":"clt","type":"comm.tcpclt","conf":{"remoteaddr":"caster.hang.test:2101"}},)"
                            R"({"id":"ws","type":"net.wsclt.ex","conf":{"url":"ws://topics.hang.test:8765/t"}}])";
  // Each lookup waits 30 s for every one of its five tries: minutes, far past the 20 s that a
  // request to the control service is given (curl's --max-time, a hang guard).
  const std::string resolv = "nameserver 127.0.0.77\noptions timeout:30 attempts:5\n";
  e2e::HostProcess host({.files = {{"plugs/c.json", plugs}, {"resolv.conf", resolv}},
                         .args = {"-m", "sh", "-c",
                                  "mount --bind resolv.conf /etc/resolv.conf && exec \"$0\" \"$@\"",
                                  e2e::HostProcess::DefaultExecutable(), "-app-uuid=E2EHUNG",
                                  "-cmd-addr=127.0.0.1:" + std::to_string(cmd)},
                         .executable = "/usr/bin/unshare"});
  ASSERT_TRUE(host.Start().Ok());
  ASSERT_TRUE(e2e::WaitListening(cmd, true)) << host.Output();
  // Both clients are inside their lookups: the resolver has their queries.
  std::set<std::string> asked;
  while (asked.size() < 2) {
    const std::string name = NextQueryName(tcptest::kHangGuardMs);
    ASSERT_NE(name, "") << "a client never asked the resolver; asked so far: " << asked.size() << "\n" << host.Output();
    if (name == "caster.hang.test" || name == "topics.hang.test") asked.insert(name);
  }
  // Each release is answered while its client's lookup hangs: without the lookup on a thread of
  // its own the release waited for the resolver, and no reply came within curl's hang guard.
  for (const char* id : {"clt", "ws"}) {
    SCOPED_TRACE(id);
    const e2e::Reply r = e2e::Request(Control(cmd) + "/sys/cmd", std::string(R"({"id":")") + id + R"(","type":"NONE"})");
    EXPECT_EQ(r.body, R"({"code":0})") << host.Output();
  }
  EXPECT_TRUE(host.Running());
}

}  // namespace
