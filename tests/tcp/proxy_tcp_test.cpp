#include "tcp/proxy_tcp.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <atomic>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "support/eventually.h"
#include "support/tcp_peers.h"
#include "tcp/tcp_read_size.h"

namespace zuknet {
namespace {

using tcptest::Listener;
using tcptest::Peer;
using testsupport::Eventually;

// What OnDisconnected saw of one forwarded connection.
struct Ended {
  std::string session, reason;
  int64_t toClient, toBackend;
};

// One client connected through the forwarder, and the backend's end of its connection.
struct Link {
  std::unique_ptr<Peer> client, server;
};

std::string Pattern(size_t n, int seed) {
  std::string s(n, '\0');
  for (size_t i = 0; i < n; ++i) s[i] = static_cast<char>((i * 7 + seed) % 251);
  return s;
}

// "<12 of [0-9A-Z]>_<decimal number>".
bool IsSessionId(const std::string& id) {
  const auto isKeyChar = [](char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z'); };
  const auto isDigit = [](char c) { return c >= '0' && c <= '9'; };
  return id.size() > 13 && id[12] == '_' && std::all_of(id.begin(), id.begin() + 12, isKeyChar) &&
         std::all_of(id.begin() + 13, id.end(), isDigit);
}

// A forwarder from an ephemeral port on 127.0.0.1 to a backend listener, with hooks that record
// what happens.
class ProxyTcpTest : public ::testing::Test {
 protected:
  void SetUp() override {
    proxy->OnErrFunc = [this](const utils::Error& err) {
      std::lock_guard lock(mu);
      errors.push_back(err.Text());
    };
    proxy->OnListenSucc = [this] { ++listens; };
    proxy->OnDisconnected = [this](const ProxyTcp::RecRef& rec) {
      std::lock_guard lock(mu);
      ended.push_back(
          {rec->SessionId(), rec->GetDisReason(), rec->FrontendRecvSize(), rec->BackendRecvSize()});
    };
  }
  void TearDown() override { proxy->Close(); }

  // Starts forwarding to backendAddr; the listening port.
  uint16_t Start(const std::string& backendAddr) {
    proxy->SetFrontendAddr("127.0.0.1:0", {});
    proxy->SetBackendAddr(backendAddr, platform::net::PeerScope::kAny);
    proxy->Start();
    EXPECT_TRUE(Eventually([&] { return proxy->GetListenPort() != 0; }));
    return proxy->GetListenPort();
  }
  Link Connect(uint16_t port) {
    Link link{std::make_unique<Peer>(Peer::Dial(port)), nullptr};
    link.server = std::make_unique<Peer>(backend.Accept());
    EXPECT_TRUE(link.client->valid() && link.server->valid());
    return link;
  }
  std::vector<std::string> Errors() {
    std::lock_guard lock(mu);
    return errors;
  }
  std::vector<Ended> Ends() {
    std::lock_guard lock(mu);
    return ended;
  }

  std::shared_ptr<ProxyTcp> proxy = NewProxyTcp();
  Listener backend;
  std::atomic<int> listens{0};
  std::mutex mu;
  std::vector<std::string> errors;
  std::vector<Ended> ended;
};

TEST_F(ProxyTcpTest, BytesArriveCompleteAndInOrderBothWaysAtOnce) {
  std::atomic<size_t> maxRead{0};
  std::atomic<int64_t> hooked{0};
  proxy->OnFrontendRecv = [&](const ProxyTcp::RecRef&, const utils::Bytes& buf) {
    hooked += static_cast<int64_t>(buf.size());
    size_t seen = maxRead.load();
    while (buf.size() > seen && !maxRead.compare_exchange_weak(seen, buf.size())) {
    }
  };
  const Link link = Connect(Start(backend.addr()));
  const std::string up = Pattern(300000, 1), down = Pattern(200000, 5);
  tcptest::StreamReader atServer(link.server->fd()), atClient(link.client->fd());
  std::thread upload([&] { EXPECT_TRUE(link.client->Send(up)); });
  EXPECT_TRUE(link.server->Send(down));
  upload.join();
  ASSERT_TRUE(Eventually([&] { return atServer.Size() == up.size() && atClient.Size() == down.size(); }))
      << atServer.Size() << " " << atClient.Size();
  EXPECT_TRUE(atServer.Data() == up);
  EXPECT_TRUE(atClient.Data() == down);
  EXPECT_EQ(hooked.load(), static_cast<int64_t>(up.size()));
  EXPECT_LE(maxRead.load(), zuknet::TcpReadSize::kMax);
  EXPECT_EQ(proxy->GetOnlineCnt(), 1);
}

// Either side ending its stream is passed on to the other; once that one has ended too, the
// link ends with the end-of-stream reason and both byte counts.
TEST_F(ProxyTcpTest, ClosingEitherSideClosesTheOther) {
  const uint16_t port = Start(backend.addr());
  for (const bool clientCloses : {true, false}) {
    SCOPED_TRACE(clientCloses ? "client closes" : "backend closes");
    const size_t before = Ends().size();
    Link link = Connect(port);
    ASSERT_TRUE(link.client->Send("ping"));
    ASSERT_EQ(link.server->ReadN(4), "ping");
    ASSERT_TRUE(link.server->Send("pong!"));
    ASSERT_EQ(link.client->ReadN(5), "pong!");
    Peer& closer = clientCloses ? *link.client : *link.server;
    Peer& other = clientCloses ? *link.server : *link.client;
    closer.Close();
    EXPECT_TRUE(other.SeesEnd());
    other.Close();
    ASSERT_TRUE(Eventually([&] { return Ends().size() == before + 1; }));
    const Ended e = Ends().back();
    EXPECT_EQ(e.reason, "EOF");
    EXPECT_EQ(e.toClient, 5);
    EXPECT_EQ(e.toBackend, 4);
    EXPECT_EQ(proxy->GetOnlineCnt(), 0);
    EXPECT_EQ(proxy->FindSession(e.session), nullptr);
  }
}

// A client that sends its request and half-closes gets the whole reply: the half-close reaches
// the backend as an end of stream, the reply comes back after it, and the link ends when the
// backend ends too. A write that fails ends the link at once, half-closed or not.
TEST_F(ProxyTcpTest, AHalfCloseIsPassedOnAndTheReplyStillArrives) {
  const uint16_t port = Start(backend.addr());
  const size_t before = Ends().size();
  Link link = Connect(port);
  ASSERT_TRUE(link.client->Send("request"));
  ASSERT_EQ(::shutdown(link.client->fd(), SHUT_WR), 0);
  EXPECT_EQ(link.server->ReadN(7), "request");
  EXPECT_TRUE(link.server->SeesEnd());  // the half-close arrived
  const std::string reply = Pattern(100000, 3);
  ASSERT_TRUE(link.server->Send(reply));
  EXPECT_TRUE(link.client->ReadN(reply.size()) == reply);
  EXPECT_EQ(Ends().size(), before);  // the backend has not ended yet
  link.server->Close();
  EXPECT_TRUE(link.client->SeesEnd());
  ASSERT_TRUE(Eventually([&] { return Ends().size() == before + 1; }));
  EXPECT_EQ(Ends().back().reason, "EOF");
  EXPECT_EQ(Ends().back().toClient, static_cast<int64_t>(reply.size()));
  EXPECT_EQ(proxy->GetOnlineCnt(), 0);
}

// Once the client has ended its side, the backend's side goes on while it carries bytes: a
// linger (on the forwarder's clock) that carried some is followed by another, and the first that
// carried none ends the link.
TEST_F(ProxyTcpTest, TheOpenSideOfAHalfClosedLinkEndsAfterALingerWithoutAByte) {
  auto clock = std::make_shared<utils::ManualClock>();
  proxy->ConfigClock(clock);
  Link link = Connect(Start(backend.addr()));
  ASSERT_TRUE(link.client->Send("request"));
  ASSERT_EQ(::shutdown(link.client->fd(), SHUT_WR), 0);
  ASSERT_EQ(link.server->ReadN(7), "request");
  ASSERT_TRUE(link.server->SeesEnd());
  // The client's direction is over: the link waits one linger for the backend's.
  const auto lingering = [&] { return Eventually([&] { return clock->Sleepers() == 1; }); };
  ASSERT_TRUE(lingering());
  for (int i = 0; i < 3; ++i) {
    ASSERT_TRUE(link.server->Send("more"));
    ASSERT_EQ(link.client->ReadN(4), "more");  // counted before it was written to the client
    clock->Advance(ProxyTcp::kLinger);
    ASSERT_TRUE(lingering()) << i;  // it carried bytes: one more linger
    EXPECT_TRUE(Ends().empty()) << i;
  }
  clock->Advance(ProxyTcp::kLinger - std::chrono::seconds(1));
  ASSERT_TRUE(link.server->Send("last"));
  ASSERT_EQ(link.client->ReadN(4), "last");
  clock->Advance(std::chrono::seconds(1));
  ASSERT_TRUE(lingering());
  EXPECT_TRUE(Ends().empty());
  clock->Advance(ProxyTcp::kLinger);
  EXPECT_TRUE(link.client->SeesEnd());
  ASSERT_TRUE(Eventually([&] { return Ends().size() == 1; }));
  EXPECT_EQ(Ends()[0].reason, "linger");
  EXPECT_EQ(Ends()[0].toClient, 16);
  EXPECT_EQ(Ends()[0].toBackend, 7);
}

TEST_F(ProxyTcpTest, AClientWhoseBackendIsDownIsClosedAtOnce) {
  const uint16_t down = tcptest::FreePort();
  Peer client(Peer::Dial(Start("127.0.0.1:" + std::to_string(down))));
  EXPECT_TRUE(client.SeesEnd());
  ASSERT_TRUE(Eventually([&] { return Errors().size() == 1; }));
  const std::string prefix = "dial tcp 127.0.0.1:" + std::to_string(down) + ": ";
  EXPECT_EQ(Errors()[0].substr(0, prefix.size()), prefix) << Errors()[0];
  EXPECT_EQ(proxy->GetOnlineCnt(), 0);
  EXPECT_TRUE(Ends().empty());
}

TEST_F(ProxyTcpTest, ConverterRewritesWhatGoesToTheClientAndAnEmptyResultSendsNothing) {
  std::atomic<int> converted{0};
  proxy->OnBackendRecvBufConvert = [&](const ProxyTcp::RecRef&, utils::Bytes buf) {
    ++converted;
    if (std::string(buf.begin(), buf.end()) == "drop") return utils::Bytes();
    buf.push_back('!');
    return buf;
  };
  const Link link = Connect(Start(backend.addr()));
  ASSERT_TRUE(link.server->Send("drop"));
  ASSERT_TRUE(Eventually([&] { return converted.load() == 1; }));
  ASSERT_TRUE(link.server->Send("keep"));
  EXPECT_EQ(link.client->ReadN(5), "keep!");
}

TEST_F(ProxyTcpTest, AnOwnerThatTakesTheSocketGetsItAndNoBackendIsDialled) {
  std::mutex takenMu;
  std::vector<platform::net::Socket> taken;
  proxy->OnHandleFrontendConnFunc = [&](platform::net::Socket& client) {
    std::lock_guard lock(takenMu);
    if (!taken.empty()) return 0;
    taken.push_back(std::move(client));
    return 1;
  };
  const uint16_t port = Start(backend.addr());
  Peer first(Peer::Dial(port));
  ASSERT_TRUE(Eventually([&] {
    std::lock_guard lock(takenMu);
    return taken.size() == 1;
  }));
  {
    std::lock_guard lock(takenMu);
    ASSERT_EQ(::send(taken[0].fd(), "owned", 5, MSG_NOSIGNAL), 5);
  }
  EXPECT_EQ(first.ReadN(5), "owned");
  // The backend's first connection is the second client's.
  Peer second(Peer::Dial(port));
  ASSERT_TRUE(second.Send("second"));
  Peer server(backend.Accept());
  EXPECT_EQ(server.ReadN(6), "second");
  EXPECT_EQ(proxy->GetOnlineCnt(), 1);
}

TEST_F(ProxyTcpTest, TwoClientsGetTwoSessions) {
  std::mutex idsMu;
  std::set<std::string> ids;
  proxy->OnFrontendRecv = [&](const ProxyTcp::RecRef& rec, const utils::Bytes&) {
    std::lock_guard lock(idsMu);
    ids.insert(rec->SessionId());
  };
  const uint16_t port = Start(backend.addr());
  const Link a = Connect(port);
  const Link b = Connect(port);
  ASSERT_TRUE(a.client->Send("a") && b.client->Send("b"));
  EXPECT_EQ(a.server->ReadN(1), "a");
  EXPECT_EQ(b.server->ReadN(1), "b");
  std::lock_guard lock(idsMu);
  ASSERT_EQ(ids.size(), 2u);
  std::set<std::string> clients;
  for (const std::string& id : ids) {
    EXPECT_TRUE(IsSessionId(id)) << id;
    const auto rec = proxy->FindSession(id);
    ASSERT_NE(rec, nullptr);
    EXPECT_EQ(rec->BackendRemoteAddr(), backend.addr());
    clients.insert(rec->FrontendRemoteAddr());
  }
  EXPECT_EQ(clients.size(), 2u);
  EXPECT_EQ(proxy->GetOnlineCnt(), 2);
}

// Close ends the connections and the threads and frees the port before it returns; the
// forwarder can be started again.
TEST_F(ProxyTcpTest, CloseEndsEveryConnectionAndFreesThePort) {
  const uint16_t port = Start(backend.addr());
  Link a = Connect(port);
  Link b = Connect(port);
  ASSERT_TRUE(Eventually([&] { return proxy->GetOnlineCnt() == 2; }));
  proxy->Close();
  EXPECT_FALSE(proxy->GetActive());
  EXPECT_EQ(proxy->GetOnlineCnt(), 0);
  EXPECT_EQ(proxy->GetListenPort(), 0);
  const std::vector<Ended> ends = Ends();
  ASSERT_EQ(ends.size(), 2u);
  for (const Ended& e : ends) EXPECT_EQ(e.reason, "STOP");
  for (Link* link : {&a, &b}) {
    EXPECT_TRUE(link->client->SeesEnd());
    EXPECT_TRUE(link->server->SeesEnd());
  }
  EXPECT_TRUE(Listener(port).ok());

  proxy->Start();
  ASSERT_TRUE(Eventually([&] { return proxy->GetListenPort() != 0; }));
  const Link again = Connect(proxy->GetListenPort());
  ASSERT_TRUE(again.client->Send("back"));
  EXPECT_EQ(again.server->ReadN(4), "back");
}

// A backend whose accept queue is full leaves later connects pending (its SYNs go unanswered);
// Close aborts them rather than waiting for the connect to give up, and closes their clients.
TEST_F(ProxyTcpTest, CloseAbortsConnectsInProgress) {
  Listener full(0, 1);
  const uint16_t port = Start(full.addr());
  std::vector<std::unique_ptr<Peer>> clients;
  for (int i = 0; i < 5; ++i) clients.push_back(std::make_unique<Peer>(Peer::Dial(port)));
  ASSERT_TRUE(Eventually([&] { return proxy->GetOnlineCnt() >= 1; }));
  proxy->Close();
  EXPECT_EQ(proxy->GetOnlineCnt(), 0);
  for (const auto& client : clients) EXPECT_TRUE(client->SeesEnd());
}

TEST_F(ProxyTcpTest, CloseFromAHookDoesNotWaitForItself) {
  proxy->OnDisconnected = [this](const ProxyTcp::RecRef&) { proxy->Close(); };
  const uint16_t port = Start(backend.addr());
  Link link = Connect(port);
  link.client->Close();
  EXPECT_TRUE(link.server->SeesEnd());
  link.server->Close();
  ASSERT_TRUE(Eventually([&] { return !proxy->GetActive() && !tcptest::Accepts(port); }));
}

TEST_F(ProxyTcpTest, BreakConnectListensAgainOnTheNewAddressAndLinksGoOn) {
  const uint16_t first = Start(backend.addr());
  const Link link = Connect(first);
  const uint16_t second = tcptest::FreePort();
  EXPECT_TRUE(proxy->SetFrontendAddr("127.0.0.1:" + std::to_string(second), {}));
  EXPECT_FALSE(proxy->SetFrontendAddr("127.0.0.1:" + std::to_string(second), {}));
  EXPECT_EQ(proxy->GetListenPort(), first);  // a new address waits for the next listen
  proxy->BreakConnect();
  ASSERT_TRUE(Eventually([&] { return proxy->GetListenPort() == second; }));
  EXPECT_EQ(listens.load(), 2);
  EXPECT_TRUE(Errors().empty());
  const Link other = Connect(second);
  ASSERT_TRUE(link.client->Send("old") && other.client->Send("new"));
  EXPECT_EQ(link.server->ReadN(3), "old");
  EXPECT_EQ(other.server->ReadN(3), "new");
}

// A listen that fails is tried again once kAcceptRetryPause has passed on the forwarder's clock,
// not before, and the retry after the address came free listens.
TEST_F(ProxyTcpTest, AFailedListenIsTriedAgainAfterThePauseOnTheForwardersClock) {
  auto clock = std::make_shared<utils::ManualClock>();
  proxy->ConfigClock(clock);
  const uint16_t port = tcptest::FreePort();
  auto taken = std::make_unique<Listener>(port);
  ASSERT_TRUE(taken->ok());
  proxy->SetFrontendAddr(taken->addr(), {});
  proxy->SetBackendAddr(backend.addr(), platform::net::PeerScope::kAny);
  proxy->Start();
  const auto pausing = [&] { return Eventually([&] { return clock->Sleepers() == 1; }); };
  ASSERT_TRUE(pausing());
  EXPECT_EQ(proxy->ListenFailures(), 1);
  // Short of the pause the loop stays in its wait: Advance wakes no sleeper before its deadline.
  clock->Advance(kAcceptRetryPause - std::chrono::seconds(1));
  EXPECT_EQ(clock->Sleepers(), 1);
  EXPECT_EQ(proxy->ListenFailures(), 1);
  clock->Advance(std::chrono::seconds(1));
  ASSERT_TRUE(Eventually([&] { return proxy->ListenFailures() == 2; }));
  ASSERT_TRUE(pausing());
  taken.reset();
  clock->Advance(kAcceptRetryPause);
  ASSERT_TRUE(Eventually([&] { return proxy->GetListenPort() == port; }));
  EXPECT_EQ(listens.load(), 1);
  EXPECT_EQ(proxy->ListenFailures(), 2);
  Link link = Connect(port);
  ASSERT_TRUE(link.client->Send("up"));
  EXPECT_EQ(link.server->ReadN(2), "up");
}

// A listen that fails is reported and retried later; Close does not wait out the pause.
TEST_F(ProxyTcpTest, AFailedListenIsReportedAndCloseEndsThePause) {
  Listener taken;
  proxy->SetFrontendAddr(taken.addr(), {});
  proxy->Start();
  ASSERT_TRUE(Eventually([&] { return !Errors().empty(); }));
  EXPECT_NE(Errors()[0].find(taken.addr()), std::string::npos) << Errors()[0];
  EXPECT_TRUE(proxy->GetActive());
  EXPECT_EQ(listens.load(), 0);
  proxy->Close();
  EXPECT_FALSE(proxy->GetActive());
}

// A client that does not read stalls the backend: nothing is buffered beyond the sockets.
// A client that filled the way to a backend that never reads, then left: its end waits behind
// the bytes it sent, so only the stalled write can end the link.
TEST_F(ProxyTcpTest, ASideThatTakesNoByteForTheStallEndsTheLink) {
  proxy->WriteStall = std::chrono::milliseconds(500);
  Link link = Connect(Start(backend.addr()));
  const std::string chunk(65536, 'x');
  for (size_t sent = 0; sent < (64u << 20);) {
    const ssize_t n = ::send(link.client->fd(), chunk.data(), chunk.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
    if (n > 0) {
      sent += static_cast<size_t>(n);
      continue;
    }
    if (errno != EAGAIN && errno != EWOULDBLOCK) break;  // the stall has ended the link already
    pollfd p{link.client->fd(), POLLOUT, 0};
    if (::poll(&p, 1, 500) == 0) break;  // the way is full
  }
  link.client.reset();
  ASSERT_TRUE(Eventually([&] { return Ends().size() == 1; }));
  EXPECT_NE(Ends()[0].reason.find("write"), std::string::npos) << Ends()[0].reason;
}

TEST_F(ProxyTcpTest, ASlowClientHoldsTheBackendBack) {
  const Link link = Connect(Start(backend.addr()));
  const std::string chunk(65536, 'x');
  const size_t cap = 64u << 20;
  size_t sent = 0;
  while (sent < cap) {
    const ssize_t n = ::send(link.server->fd(), chunk.data(), chunk.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
    if (n > 0) {
      sent += static_cast<size_t>(n);
      continue;
    }
    ASSERT_TRUE(errno == EAGAIN || errno == EWOULDBLOCK) << "the link ended: " << std::strerror(errno);
    pollfd p{link.server->fd(), POLLOUT, 0};
    if (::poll(&p, 1, 500) == 0) break;  // no room for half a second: held back
  }
  EXPECT_LT(sent, cap);
}

}  // namespace
}  // namespace zuknet
