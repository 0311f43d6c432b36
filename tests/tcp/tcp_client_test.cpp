#include "tcp/tcp_client.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/syscall.h>

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "support/eventually.h"
#include "support/proc_threads.h"
#include "support/tcp_peers.h"

namespace zuknet {
namespace {

using namespace std::chrono_literals;
using tcptest::Listener;
using tcptest::Peer;
using testsupport::Eventually;

std::span<const uint8_t> Span(const std::string& s) {
  return {reinterpret_cast<const uint8_t*>(s.data()), s.size()};
}

// A client whose callbacks count what happens and collect what it reads.
class TcpCltTest : public ::testing::Test {
 protected:
  void SetUp() override {
    client->AfterConnected = [this](TcpClt&) { ++connects; };
    client->AfterDisconnected = [this](TcpClt&) { ++disconnects; };
    client->ConnectedFail = [this](TcpClt&, const utils::Error& err) {
      std::lock_guard lock(mu);
      failures.push_back({std::chrono::steady_clock::now(), err.Text()});
    };
    client->AfterRecvBuf = [this](TcpClt&, utils::SharedBytes buf) {
      std::lock_guard lock(mu);
      received.append(buf.begin(), buf.end());
    };
  }
  void TearDown() override { client->Stop(); }

  std::string Received() {
    std::lock_guard lock(mu);
    return received;
  }
  size_t Failures() {
    std::lock_guard lock(mu);
    return failures.size();
  }
  // Runs Stop on another thread; true when it returned within the hang guard.
  bool StopReturns() {
    auto done = std::async(std::launch::async, [this] { client->Stop(); });
    return done.wait_for(15s) == std::future_status::ready;
  }

  std::shared_ptr<TcpClt> client = NewTcpClt();
  std::atomic<int> connects{0}, disconnects{0};
  std::mutex mu;
  std::vector<std::pair<std::chrono::steady_clock::time_point, std::string>> failures;
  std::string received;
};

TEST_F(TcpCltTest, RelaysBothWaysAndReconnectsAtOnceAfterAConnectionThatLived) {
  Listener caster;
  client->Redial.lived = utils::Duration(0);  // every connection here counts as one that lived
  EXPECT_TRUE(client->SetAddress(caster.addr(), platform::net::PeerScope::kAny));
  EXPECT_FALSE(client->SetAddress(caster.addr(), platform::net::PeerScope::kAny));
  const auto [n, err] = client->Write(Span("too early"));
  EXPECT_EQ(n, -1);
  EXPECT_EQ(err.Text(), "connection is not connected");
  client->Start();
  {
    Peer first(caster.Accept());
    ASSERT_TRUE(first.valid());
    ASSERT_TRUE(Eventually([&] { return client->Connected(); }));
    ASSERT_TRUE(first.Send("from caster"));
    ASSERT_TRUE(Eventually([&] { return Received() == "from caster"; })) << Received();
    EXPECT_EQ(client->Write(Span("to caster")).first, 9);
    EXPECT_EQ(first.ReadN(9), "to caster");
  }  // the caster closes the connection
  Peer second(caster.Accept());
  ASSERT_TRUE(second.valid());
  ASSERT_TRUE(Eventually([&] { return connects == 2; }));
  EXPECT_EQ(disconnects, 1);
  EXPECT_EQ(Failures(), 0u);
  EXPECT_EQ(client->GetDisReason(), "EOF");  // the real reason, not one left from before
  ASSERT_TRUE(Eventually([&] { return client->Connected(); }));
  EXPECT_EQ(client->Write(Span("again")).first, 5);
  EXPECT_EQ(second.ReadN(5), "again");

  client->RequestDisconnect("配置改变");
  EXPECT_TRUE(second.SeesEnd());
  Peer third(caster.Accept());
  EXPECT_TRUE(third.valid());
  ASSERT_TRUE(Eventually([&] { return connects == 3; }));
  EXPECT_EQ(client->GetDisReason(), "配置改变");

  client->Stop();
  EXPECT_FALSE(client->Active());
  EXPECT_EQ(client->GetDisReason(), "STOP");
  EXPECT_TRUE(third.SeesEnd());
  EXPECT_EQ(disconnects, 3);
}

// A caster that accepts and closes at once: each short connection is a failure, and the
// pauses between dials grow to the cap; the dial after a connection that lived comes at once and
// the pauses start small again. On the client's clock, which only the test moves: each pause is
// seen to last past 80 % of its nominal value and to end by 120 %.
TEST_F(TcpCltTest, BacksOffFromAServerThatClosesAtOnce) {
  auto clock = std::make_shared<utils::ManualClock>();
  client->ConfigClock(clock);
  Listener caster;
  client->Redial.first = 100ms;
  client->Redial.cap = 1600ms;
  client->Redial.lived = 2s;
  client->SetAddress(caster.addr(), platform::net::PeerScope::kAny);
  client->Start();
  // Sees the client pause for the nominal pause with its spread, then dial again: the caster's
  // end of the new connection.
  const auto pausesThenDials = [&](utils::Duration nominal) {
    EXPECT_TRUE(Eventually([&] { return clock->Sleepers() == 1; }));
    const int dialled = connects;
    clock->Advance(nominal * 8 / 10 - utils::Millisecond);
    EXPECT_EQ(clock->Sleepers(), 1);  // still pausing: the clock woke no one
    EXPECT_EQ(connects, dialled);
    clock->Advance(nominal * 4 / 10 + utils::Millisecond);
    return std::make_unique<Peer>(caster.Accept());
  };
  auto peer = std::make_unique<Peer>(caster.Accept());
  for (const utils::Duration nominal : {100ms, 200ms, 400ms, 800ms, 1600ms, 1600ms}) {
    SCOPED_TRACE(nominal.count());
    ASSERT_TRUE(peer->valid());
    peer->Close();
    peer = pausesThenDials(nominal);
  }
  ASSERT_TRUE(peer->valid());
  EXPECT_EQ(Failures(), 0u);  // the dials themselves all succeeded
  ASSERT_TRUE(Eventually([&] { return connects == 7; }));  // its connect time is taken
  clock->Advance(2s);
  ASSERT_TRUE(peer->Send("x"));  // a read after the connection lived ends the streak
  ASSERT_TRUE(Eventually([&] { return Received() == "x"; }));
  peer->Close();
  // At once: the clock stands still, so any pause would hold the dial back.
  Peer next(caster.Accept());
  ASSERT_TRUE(next.valid());
  next.Close();
  EXPECT_TRUE(pausesThenDials(100ms)->valid());  // the streak starts again from the first pause
}

TEST_F(TcpCltTest, RetriesARefusedConnectAfterAPauseUntilThePeerListens) {
  uint16_t port;
  {
    Listener probe;  // a port that nobody listens on once the probe is gone
    port = probe.port();
  }
  client->SetAddress("127.0.0.1:" + std::to_string(port), platform::net::PeerScope::kAny);
  client->Start();
  ASSERT_TRUE(Eventually([&] { return Failures() >= 2; }));
  {
    std::lock_guard lock(mu);
    EXPECT_GE(failures[1].first - failures[0].first, 750ms);  // the first pause: 1 s less its jitter
    EXPECT_EQ(failures[0].second.find("dial tcp 127.0.0.1:" + std::to_string(port) + ": "), 0u)
        << failures[0].second;
  }
  Listener caster(port);
  ASSERT_TRUE(caster.ok());
  Peer peer(caster.Accept());
  EXPECT_TRUE(peer.valid());
  EXPECT_TRUE(Eventually([&] { return connects == 1; }));
}

// Stop ends the loop whatever it waits on: a connect that the peer never answers, the pause
// after a refused connect, the poll of an empty address, a read.
TEST_F(TcpCltTest, StopReturnsPromptlyWhateverTheLoopWaitsOn) {
  Listener full(0, 0);  // backlog 0, filled below: the next connect stays unanswered
  std::vector<std::unique_ptr<Peer>> fillers;
  for (int i = 0; i < 3; ++i) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    const sockaddr_in addr = tcptest::Loopback(full.port());
    ::connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr);
    fillers.push_back(std::make_unique<Peer>(fd));
  }
  Listener open;
  // The loop has reached its wait: in a pause, on the client's clock; or blocked in a system
  // call on the socket (the connect's or the read's).
  struct Case {
    const char* name;
    std::string addr;
    bool pauses;
  };
  const auto blockedOnTheSocket = [] {
    return testsupport::ThreadsNamedInCall("tcpclt", {
#ifdef SYS_poll
                                                         SYS_poll,
#endif
                                                         SYS_ppoll, SYS_connect, SYS_read, SYS_recvfrom}) == 1;
  };
  for (const Case& c : {Case{"unanswered connect", full.addr(), false}, Case{"refused connect", "127.0.0.1:1", true},
                        Case{"empty address", "", true}, Case{"connected", open.addr(), false}}) {
    SCOPED_TRACE(c.name);
    auto clock = std::make_shared<utils::ManualClock>();
    client = NewTcpClt();
    client->ConfigClock(clock);
    client->SetAddress(c.addr, platform::net::PeerScope::kAny);
    client->Start();
    EXPECT_TRUE(client->Active());
    EXPECT_TRUE(Eventually([&] { return c.pauses ? clock->Sleepers() == 1 : blockedOnTheSocket(); }));
    EXPECT_TRUE(StopReturns());
    EXPECT_FALSE(client->Active());
  }
}

// The caster connection is written by several threads at once (input, GGA task ...): every
// write arrives whole.
TEST_F(TcpCltTest, ConcurrentWritersNeverInterleaveWithinAWrite) {
  Listener caster;
  client->SetAddress(caster.addr(), platform::net::PeerScope::kAny);
  client->Start();
  Peer peer(caster.Accept());
  ASSERT_TRUE(Eventually([&] { return client->Connected(); }));
  tcptest::StreamReader stream(peer.fd());
  constexpr size_t kRun = 8192;
  constexpr int kPerThread = 100;
  std::vector<std::thread> writers;
  for (char fill : {'a', 'b', 'c'}) {
    writers.emplace_back([&, fill] {
      const std::string run(kRun, fill);
      for (int i = 0; i < kPerThread; ++i) EXPECT_EQ(client->Write(Span(run)).first, static_cast<int>(kRun));
    });
  }
  for (auto& w : writers) w.join();
  ASSERT_TRUE(Eventually([&] { return stream.Size() == 3 * kPerThread * kRun; }));
  EXPECT_TRUE(tcptest::WholeRuns(stream.Data(), kRun));
}

}  // namespace
}  // namespace zuknet
