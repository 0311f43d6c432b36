#include "tcp/tcp_server.h"

#include <gtest/gtest.h>
#include <sys/syscall.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "support/eventually.h"
#include "support/proc_threads.h"
#include "support/slept_time.h"
#include "support/tcp_peers.h"
#include "tcp/loop_stop.h"

namespace zuknet {
namespace {

using tcptest::Peer;
using tcptest::StreamReader;
using testsupport::Eventually;

SharedBytes Buf(const std::string& text) {
  return SharedBytes::CopyOf(utils::Bytes(text.begin(), text.end()));
}

// A started server on an ephemeral port of 127.0.0.1 that records what it receives and the
// reasons of the connections that leave.
class TcpServerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    server->SetUseQueueSend(true);
    server->OnRecvBufEvent = [this](const TcpServer::ConnRef&, utils::Bytes buf) {
      std::lock_guard lock(mu);
      reads.push_back(std::move(buf));
    };
    server->OnConnEvent = [this](const TcpServer::ConnRef&) { ++accepted; };
    server->OnDisEvent = [this](const TcpServer::ConnRef& conn) {
      std::lock_guard lock(mu);
      left.push_back(conn->GetDisReason());
    };
  }
  void TearDown() override { server->Stop(); }

  void Start() {
    server->SetAddress("127.0.0.1:0", {});
    server->Start();
    ASSERT_TRUE(Eventually([&] { return server->GetListenPort() != 0; }));
  }
  // A client, connected and taken in by the server.
  std::unique_ptr<Peer> Connect(int rcvbuf = 0) {
    const int before = accepted.load();
    auto peer = std::make_unique<Peer>(Peer::Dial(server->GetListenPort(), rcvbuf));
    EXPECT_TRUE(peer->valid());
    EXPECT_TRUE(Eventually([&] { return accepted.load() > before; }));
    return peer;
  }
  std::vector<TcpServer::ConnRef> Online() {
    std::vector<TcpServer::ConnRef> conns;
    server->RangeOnlineList([&](const TcpServer::ConnRef& c) { return conns.push_back(c), true; });
    return conns;
  }
  std::vector<std::string> Left() {
    std::lock_guard lock(mu);
    return left;
  }

  std::shared_ptr<TcpServer> server = NewTcpServerEx("svr");
  std::atomic<int> accepted{0};
  std::mutex mu;
  std::vector<utils::Bytes> reads;
  std::vector<std::string> left;
};

TEST_F(TcpServerTest, FansBuffersOutToEveryConnectionInOrder) {
  Start();
  std::vector<std::unique_ptr<Peer>> peers;
  for (int i = 0; i < 3; ++i) peers.push_back(Connect());
  std::string expected;
  for (int i = 0; i < 200; ++i) {
    const std::string chunk = "chunk-" + std::to_string(i) + ";";
    expected += chunk;
    EXPECT_EQ(server->Send2All(Buf(chunk)), 0);
  }
  for (auto& peer : peers) EXPECT_EQ(peer->ReadN(expected.size()), expected);
  EXPECT_TRUE(Eventually([&] { return server->GetSendStatus() == "600/600 r:0"; }))
      << server->GetSendStatus();
}

TEST_F(TcpServerTest, HandsEveryReadOnAsOneBufferOfAtMost1024Bytes) {
  Start();
  auto peer = Connect();
  std::string sent;
  for (int i = 0; i < 3000; ++i) sent += static_cast<char>('a' + i % 26);
  ASSERT_TRUE(peer->Send(sent));
  std::string joined;
  ASSERT_TRUE(Eventually([&] {
    std::lock_guard lock(mu);
    joined.clear();
    for (const auto& b : reads) {
      EXPECT_LE(b.size(), TcpServer::BlockRecvSize);
      // A buffer holds no more than its bytes: a queue of small reads counts what it holds.
      EXPECT_EQ(b.capacity(), b.size());
      joined.append(b.begin(), b.end());
    }
    return joined.size() >= sent.size();
  }));
  EXPECT_EQ(joined, sent);
  std::lock_guard lock(mu);
  EXPECT_GE(reads.size(), 3u);
}

// Receivers that read nothing fill their own queues; the fan-out never waits for them, and the
// receiver that reads gets every buffer without a warning or a drop.
TEST_F(TcpServerTest, StuckReceiversAreRefusedWhileOthersKeepReceiving) {
  Start();
  std::vector<std::unique_ptr<Peer>> stuck;
  for (int i = 0; i < 4; ++i) stuck.push_back(Connect(4096));
  const std::vector<TcpServer::ConnRef> stuckConns = Online();
  auto reader = Connect();
  StreamReader stream(reader->fd());
  const TcpServer::ConnRef readerConn = Online().back();
  const std::string chunk(4096, 'x');
  const auto allRefused = [&] {
    for (const auto& c : stuckConns)
      if (c->GetDroppedCount() == 0) return false;
    return true;
  };
  int sentToAll = 0;
  std::chrono::nanoseconds longest{0};  // the longest a fan-out slept
  while (!allRefused() && sentToAll < 20000) {
    const testsupport::SleptTime slept;
    server->Send2All(Buf(chunk));
    longest = std::max(longest, slept.Slept());
    ++sentToAll;
    // Pace the sender to the reading peer, so that only the stuck ones can fall behind.
    ASSERT_TRUE(Eventually([&] { return stream.Size() + 512 * chunk.size() >= sentToAll * chunk.size(); }));
  }
  ASSERT_TRUE(allRefused()) << "a stuck receiver's queue never filled";
  // Each fan-out only queued (the waits that went were 250 ms): none slept for long, and the
  // time a loaded machine keeps a thread ready is not sleep.
  EXPECT_LT(longest, std::chrono::milliseconds(200));
  EXPECT_EQ(server->Send2All(Buf(chunk)), 4);
  ++sentToAll;
  EXPECT_TRUE(readerConn->GetLastWarning().empty());
  EXPECT_EQ(readerConn->GetDroppedCount(), 0u);
  const auto& stuckConn = stuckConns.front();
  EXPECT_EQ(stuckConn->PostSendBuffer(Buf(chunk)).Text(), "队列超过堆积数量[1024]！");
  EXPECT_NE(stuckConn->GetLastWarning().find("]投递发送异常:队列超过堆积数量[1024]！"), std::string::npos)
      << stuckConn->GetLastWarning();
  EXPECT_EQ(stuckConn->GetLastWarning().front(), '[');
  EXPECT_TRUE(Eventually([&] { return stream.Size() == chunk.size() * sentToAll; }))
      << stream.Size() << " of " << chunk.size() * sentToAll;
  EXPECT_TRUE(tcptest::WholeRuns(stream.Data(), chunk.size()));
}

// Queued buffers go out in gathered writes; each done callback still answers for its own buffer,
// in queue order, and a write cut short by a disconnect ends as buffers written one by one would.
TEST_F(TcpServerTest, QueuedSendsAnswerEachBufferInOrderAlsoWhenTheWriteFails) {
  struct Done {
    int count;
    std::string err;
  };
  Start();
  auto healthy = Connect();
  auto stuck = Connect(4096);
  const auto conns = Online();
  ASSERT_EQ(conns.size(), 2u);
  // The healthy peer is sent as much as a queue holds and reads it all; the stuck one as much as
  // it takes in until its queue is full and its worker waits inside a write (the kernel's
  // buffers may take megabytes first, and a loaded machine may fill the queue before the worker
  // has written anything: a refused buffer is tried again after a moment until both hold).
  constexpr int kBuffers = 64;
  const std::string chunk(TcpSendQueue::kMaxBytes / kBuffers, 'q');
  std::vector<std::vector<Done>> answers(2);
  const auto post = [&](size_t c) {
    return conns[c]->PostSendBufferFunc2(Buf(chunk), [&, c](int n, utils::Time, const utils::Error& err) {
      std::lock_guard lock(mu);
      answers[c].push_back({n, err.Text()});
    });
  };
  for (int i = 0; i < kBuffers; ++i) ASSERT_FALSE(post(0));
  EXPECT_EQ(healthy->ReadN(chunk.size() * kBuffers).size(), chunk.size() * kBuffers);
  ASSERT_TRUE(Eventually([&] {
    std::lock_guard lock(mu);
    return answers[0].size() == kBuffers;  // the healthy peer's worker sleeps from here on
  }));
  const auto blockedInAWrite = [] {
    return testsupport::ThreadsNamedInCall("tcp-send", {
#ifdef SYS_poll
                                                           SYS_poll,
#endif
                                                           SYS_ppoll, SYS_sendmsg, SYS_writev}) > 0;
  };
  size_t stuckBuffers = 0;
  for (int refusals = 0;;) {
    if (!post(1)) {
      ASSERT_LT(++stuckBuffers, 100000u) << "the stuck peer's queue never filled";
      continue;
    }
    if (blockedInAWrite()) break;
    ASSERT_LT(++refusals, 10000) << "the stuck peer's worker never waited inside a write";
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  conns[1]->RequestDisconnect("stop");
  ASSERT_TRUE(Eventually([&] {
    std::lock_guard lock(mu);
    return answers[0].size() == kBuffers && answers[1].size() == stuckBuffers;
  }));
  std::lock_guard lock(mu);
  for (const Done& d : answers[0]) EXPECT_EQ(d.count, static_cast<int>(chunk.size())) << d.err;
  size_t whole = 0;
  while (whole < answers[1].size() && answers[1][whole].err.empty()) {
    EXPECT_EQ(answers[1][whole++].count, static_cast<int>(chunk.size()));
  }
  ASSERT_LT(whole, answers[1].size()) << "the disconnect failed no write";
  EXPECT_EQ(conns[1]->GetSendBytes(), static_cast<int64_t>(whole * chunk.size()));
  for (size_t i = whole; i < answers[1].size(); ++i) {
    EXPECT_FALSE(answers[1][i].err.empty());
    EXPECT_LT(answers[1][i].count, static_cast<int>(chunk.size()));
    if (i > whole) {
      EXPECT_EQ(answers[1][i].err, "连接已经关闭");
    }
  }
  // Every write that started also finished.
  const std::string status = server->GetSendStatus();
  EXPECT_EQ(status.substr(status.find(' ')), " r:0") << status;
}

TEST_F(TcpServerTest, OnlineLimitEvictsTheOldest) {
  struct Case {
    uint32_t max;
    size_t evicted;
  };
  for (const Case c : {Case{0, 0}, Case{3, 1}}) {
    SCOPED_TRACE(c.max);
    server->SetMaxOnline(c.max);
    Start();
    std::vector<std::unique_ptr<Peer>> peers;
    for (int i = 0; i < 4; ++i) peers.push_back(Connect());
    if (c.evicted == 1) {
      EXPECT_TRUE(peers[0]->SeesEnd());
      EXPECT_TRUE(Eventually([&] { return server->GetOnlineCnt() == 3; }));
      EXPECT_EQ(Left(), std::vector<std::string>{"新的连接进入, 请求断开先接入的连接"});
    }
    EXPECT_EQ(Online().size(), 4 - c.evicted);
    server->Stop();
    EXPECT_EQ(Left().size(), 4u);
    std::lock_guard lock(mu);
    left.clear();
  }
}

TEST_F(TcpServerTest, ListsDisconnectsAndReportsItsConnections) {
  EXPECT_EQ(server->Send2All(Buf("nobody")), 0);
  Start();
  std::vector<std::unique_ptr<Peer>> peers;
  for (int i = 0; i < 4; ++i) peers.push_back(Connect());
  const auto conns = Online();
  ASSERT_EQ(conns.size(), 4u);
  for (size_t i = 1; i < conns.size(); ++i) EXPECT_LT(conns[i - 1]->GetHandle(), conns[i]->GetHandle());
  int calls = 0;
  EXPECT_EQ(server->RangeOnlineList([&](const TcpServer::ConnRef&) { return ++calls != 3; }), 2);

  ASSERT_TRUE(peers[1]->Send("hello"));
  ASSERT_TRUE(Eventually([&] { return conns[1]->GetRecvBytes() == 5; }));
  ASSERT_FALSE(conns[1]->Send(Buf("abc")));
  EXPECT_EQ(peers[1]->ReadN(3), "abc");
  EXPECT_TRUE(Eventually([&] { return conns[1]->GetSendBytes() == 3; }));
  EXPECT_EQ(conns[1]->Status().substr(0, std::string("状态:在线, 连接时长:").size()), "状态:在线, 连接时长:");
  EXPECT_NE(conns[1]->Status().find(",sendbytes:3 B, recvbytes:5 B"), std::string::npos)
      << conns[1]->Status();

  EXPECT_TRUE(server->RequestDisByHandle(conns[1]->GetHandle(), "first"));
  conns[1]->RequestDisconnect("second");
  EXPECT_FALSE(server->RequestDisByHandle(0, "nobody has it"));
  EXPECT_TRUE(peers[1]->SeesEnd());
  ASSERT_TRUE(Eventually([&] { return server->GetOnlineCnt() == 3; }));
  EXPECT_EQ(conns[1]->GetDisReason(), "first");
  EXPECT_EQ(conns[1]->Status().substr(0, std::string("状态:离线(first), 连接时长:").size()),
            "状态:离线(first), 连接时长:");
  EXPECT_EQ(conns[1]->Send(Buf("late")).Text(), "连接已经关闭");
  EXPECT_EQ(server->FindConnByHandle(conns[1]->GetHandle()), nullptr);

  peers[2]->Close();  // the peer leaves: the reason names the address and the end of the stream
  ASSERT_TRUE(Eventually([&] { return server->GetOnlineCnt() == 2; }));
  EXPECT_EQ(conns[2]->GetDisReason(), conns[2]->GetRemoteAddr() + " 处理接受请求时出现了异常: EOF");
}

TEST_F(TcpServerTest, StopClosesEveryConnectionAndFreesThePort) {
  Start();
  const uint16_t port = server->GetListenPort();
  auto a = Connect();
  auto b = Connect();
  server->Stop();
  EXPECT_FALSE(server->GetActive());
  EXPECT_EQ(server->GetOnlineCnt(), 0u);
  EXPECT_EQ(server->GetListenPort(), 0);
  EXPECT_EQ(Left(), (std::vector<std::string>{"主动请求断线(DisconnectAll)", "主动请求断线(DisconnectAll)"}));
  EXPECT_TRUE(a->SeesEnd());
  EXPECT_TRUE(b->SeesEnd());
  tcptest::Listener again(port);
  EXPECT_TRUE(again.ok()) << "port " << port << " still bound";
}

TEST_F(TcpServerTest, MovesToANewAddressAndReportsListenFailures) {
  std::string error;  // guarded by mu: OnErr runs on the accept thread
  server->OnErr = [&](const std::shared_ptr<TcpServer>&, const utils::Error& err) {
    std::lock_guard lock(mu);
    error = err.Text();
  };
  tcptest::Listener taken;
  ASSERT_TRUE(server->SetAddress(taken.addr(), {}));
  EXPECT_FALSE(server->SetAddress(taken.addr(), {}));
  server->Start();
  ASSERT_TRUE(Eventually([&] {
    std::lock_guard lock(mu);
    return !error.empty();
  }));
  {
    std::lock_guard lock(mu);
    EXPECT_EQ(error.find("listen tcp " + taken.addr()), 0u) << error;
  }
  EXPECT_TRUE(server->GetActive());
  EXPECT_TRUE(server->SetAddress("127.0.0.1:0", {}));
  ASSERT_TRUE(Eventually([&] { return server->GetListenPort() != 0; }));
  auto peer = Connect();
  EXPECT_EQ(server->Send2All(Buf("moved")), 0);
  EXPECT_EQ(peer->ReadN(5), "moved");
}

// Buffers fanned out while one receiver reads in bursts and another resets mid-stream: the
// sender's own writes and the send workers take turns without losing or reordering a byte, the
// receiver that reset leaves as a failed write (or read) does, and every write that started ends.
TEST_F(TcpServerTest, ReceiversThatStallOrResetMidStreamLeaveTheOtherStreamsExact) {
  Start();
  auto fast = Connect();
  auto burst = Connect(4096);
  auto resetting = Connect(4096);
  std::vector<std::string> chunks;
  std::string sent;
  for (int i = 0; sent.size() < 3 * 1024 * 1024; ++i) {
    std::string chunk(1 + static_cast<size_t>(i) * 997 % 16384, '\0');
    for (size_t k = 0; k < chunk.size(); ++k) chunk[k] = static_cast<char>((sent.size() + k) * 7 + i);
    sent += chunk;
    chunks.push_back(std::move(chunk));
  }
  StreamReader fastStream(fast->fd());
  std::string burstData;
  std::thread burstReader([&] {
    char buf[16384];
    for (int reads = 0; burstData.size() < sent.size(); ++reads) {
      if (!tcptest::WaitReadable(burst->fd())) return;
      const ssize_t got = ::recv(burst->fd(), buf, sizeof buf, 0);
      if (got <= 0) return;
      burstData.append(buf, static_cast<size_t>(got));
      if (reads % 8 == 0) std::this_thread::sleep_for(std::chrono::milliseconds(2));  // a slower reader's pace
    }
  });
  const auto conns = Online();
  ASSERT_EQ(conns.size(), 3u);
  size_t fannedOut = 0;
  for (const std::string& chunk : chunks) {
    server->Send2All(Buf(chunk));
    fannedOut += chunk.size();
    if (resetting->valid() && fannedOut > 256 * 1024) {
      // The peer goes away with unread data and no orderly close: the next writes meet a reset.
      const linger hard{1, 0};
      setsockopt(resetting->fd(), SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
      resetting->Close();
    }
  }
  EXPECT_TRUE(Eventually([&] { return fastStream.Size() == sent.size(); })) << fastStream.Size();
  EXPECT_TRUE(fastStream.Data() == sent) << "the fast receiver's stream differs";
  burstReader.join();
  EXPECT_TRUE(burstData == sent) << "the bursty receiver's stream differs: " << burstData.size();
  EXPECT_EQ(conns[0]->GetDroppedCount() + conns[1]->GetDroppedCount(), 0u);
  ASSERT_TRUE(Eventually([&] { return conns[2]->Closed() && server->FindConnByHandle(conns[2]->GetHandle()) == nullptr; }));
  const std::string reason = conns[2]->GetDisReason();
  const std::string addr = conns[2]->GetRemoteAddr();
  EXPECT_TRUE(reason.rfind("[" + addr + "]处理发送数据时出现了异常:write: ", 0) == 0 ||
              reason.rfind(addr + " 处理接受请求时出现了异常: ", 0) == 0)
      << reason;
  EXPECT_TRUE(Eventually([&] {
    const std::string status = server->GetSendStatus();
    return status.substr(status.find(' ')) == " r:0";
  })) << server->GetSendStatus();
}

// Receivers that come and go leave no thread behind, and Stop returns only once the accept
// thread, the connection threads and their send workers are gone.
TEST_F(TcpServerTest, ConnectionsThatComeAndGoLeaveNoThreadsAndStopJoinsTheRest) {
  const int serverThreads = testsupport::ThreadsNamed("tcpsvr-");
  const int sendThreads = testsupport::ThreadsNamed("tcp-send");
  Start();
  for (int i = 0; i < 30; ++i) {
    auto peer = Connect();
    server->Send2All(Buf("x"));
    if (i % 2 == 0) {
      const linger hard{1, 0};
      setsockopt(peer->fd(), SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
    }
  }
  ASSERT_TRUE(Eventually([&] { return server->GetOnlineCnt() == 0; }));
  EXPECT_TRUE(Eventually([&] { return testsupport::ThreadsNamed("tcpsvr-conn") == 0; }));
  std::vector<std::unique_ptr<Peer>> peers;
  for (int i = 0; i < 3; ++i) peers.push_back(Connect());
  EXPECT_EQ(server->Send2All(Buf("y")), 0);
  server->Stop();
  EXPECT_EQ(testsupport::ThreadsNamed("tcpsvr-"), serverThreads);
  EXPECT_EQ(testsupport::ThreadsNamed("tcp-send"), sendThreads);
}

// Direct sends from several threads to one connection: each buffer arrives whole.
TEST_F(TcpServerTest, DirectSendsFromSeveralThreadsNeverInterleave) {
  server->SetUseQueueSend(false);
  Start();
  auto peer = Connect();
  StreamReader stream(peer->fd());
  const auto conn = Online().front();
  constexpr size_t kRun = 8192;
  constexpr int kPerThread = 100;
  std::vector<std::thread> writers;
  for (char fill : {'a', 'b', 'c', 'd'}) {
    writers.emplace_back([&, fill] {
      const SharedBytes buf = Buf(std::string(kRun, fill));
      for (int i = 0; i < kPerThread; ++i)
        EXPECT_EQ(conn->DirectlySendBuffer(buf).first, static_cast<int>(kRun));
    });
  }
  for (auto& w : writers) w.join();
  ASSERT_TRUE(Eventually([&] { return stream.Size() == 4 * kPerThread * kRun; }));
  EXPECT_TRUE(tcptest::WholeRuns(stream.Data(), kRun));
}

}  // namespace
}  // namespace zuknet

namespace zuknet {
namespace {

TEST_F(TcpServerTest, ConnectionsBeyondTheCapAreClosedAtOnceAndPlacesGivenBackAreTakenAgain) {
  server->SetMaxConnections(2);
  Start();
  auto first = Connect();
  auto second = Connect();
  Peer over(Peer::Dial(server->GetListenPort()));
  ASSERT_TRUE(over.valid());
  EXPECT_TRUE(tcptest::WaitReadable(over.fd()));
  char byte = 0;
  EXPECT_LE(::recv(over.fd(), &byte, 1, 0), 0) << "closed without being taken in";
  EXPECT_EQ(accepted.load(), 2);
  // The place of a client that leaves goes to the next one, once the connection's thread has
  // closed its socket: until then a new client is still closed at once.
  first.reset();
  std::unique_ptr<Peer> third;
  ASSERT_TRUE(Eventually([&] {
    const int before = accepted.load();
    third = std::make_unique<Peer>(Peer::Dial(server->GetListenPort()));
    while (accepted.load() == before)
      if (tcptest::WaitReadable(third->fd(), 5)) return false;  // refused: closed at once
    return true;
  }));
  EXPECT_EQ(server->GetOnlineCnt(), 2u);
}

// The failed listen is kept for the status page and tried again after the pause, read on the
// server's clock; its cause is reported once, not again at each new attempt of the same cause.
// With the address free again, the server does not listen one second short of the pause, and
// listens once it has passed.
TEST(TcpServerListen, ATakenAddressIsTriedAgainAfterThePauseUntilItListensAndItsCauseIsReportedOnce) {
  auto taken = std::make_unique<tcptest::Listener>(tcptest::FreePort());
  ASSERT_TRUE(taken->ok());
  const std::string addr = taken->addr();
  auto clock = std::make_shared<utils::ManualClock>();
  auto server = NewTcpServerEx("retry");
  server->ConfigClock(clock);
  std::mutex mu;
  std::vector<utils::Error> reports;
  server->OnErr = [&](const std::shared_ptr<TcpServer>&, const utils::Error& err) {
    std::lock_guard lock(mu);
    reports.push_back(err);
  };
  const auto reported = [&] {
    std::lock_guard lock(mu);
    return reports;
  };
  server->SetAddress(addr, {});
  server->Start();
  ASSERT_TRUE(Eventually([&] { return !server->GetLastListenError().Ok() && clock->Sleepers() == 1; }));
  const utils::Error first = server->GetLastListenError();
  EXPECT_FALSE(server->GetListening());
  EXPECT_TRUE(first.Is(utils::ErrorKind::kAlreadyExists)) << first.Text();
  EXPECT_EQ(first.Text(), "listen tcp " + addr + ": bind: Address already in use");
  // The next attempt fails of the same cause (a new error of the same kind) and is not reported.
  clock->Advance(kAcceptRetryPause);
  ASSERT_TRUE(Eventually([&] { return server->GetLastListenError() != first && clock->Sleepers() == 1; }));
  const utils::Error second = server->GetLastListenError();
  EXPECT_TRUE(second.Is(utils::ErrorKind::kAlreadyExists)) << second.Text();
  ASSERT_EQ(reported().size(), 1u);
  EXPECT_TRUE(reported()[0] == first);
  taken.reset();
  clock->Advance(kAcceptRetryPause - std::chrono::seconds(1));
  EXPECT_EQ(clock->Sleepers(), 1);  // still pausing: the clock woke no one
  EXPECT_FALSE(server->GetListening());
  clock->Advance(std::chrono::seconds(1));
  ASSERT_TRUE(Eventually([&] { return server->GetListening(); }));
  EXPECT_TRUE(server->GetLastListenError().Ok());
  EXPECT_EQ(reported().size(), 1u);
  server->Stop();
  EXPECT_FALSE(server->GetListening());
}

}  // namespace
}  // namespace zuknet
