#include "ws/ws_client.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "foundation/variant/clock.h"
#include "support/eventually.h"
#include "support/tcp_peers.h"
#include "support/ws_peers.h"

namespace zuknet {
namespace {

using namespace std::chrono_literals;
using testsupport::Eventually;
using testsupport::PyWsPeer;

// A client whose loop runs on a thread of the test; Stop and join at the end.
struct Running {
  std::shared_ptr<WsClient> client;
  std::thread loop;
  explicit Running(std::shared_ptr<WsClient> c) : client(std::move(c)) {
    loop = std::thread([cl = client] { cl->Start(); });
  }
  ~Running() { Stop(); }
  void Stop() {
    client->Stop();
    if (loop.joinable()) loop.join();
  }
};

std::string PeerUrl(PyWsPeer& peer, const std::string& path = "/topics") {
  return "ws://127.0.0.1:" + std::to_string(peer.Port()) + path;
}

std::shared_ptr<WsClient> PatientClient(const std::string& url) {
  auto c = NewWsClient(url, WsOriginOf(url), platform::net::PeerScope::kAny);
  // Every connection counts as one that lived, and a failed dial waits an hour: a redial that
  // comes at all came without a pause.
  c->Redial.failedDial = std::chrono::hours(1);
  c->Redial.lived = utils::Duration(0);
  return c;
}

TEST(WsClient, OriginIsDerivedFromTheUrl) {
  struct Case {
    std::string url, origin;
  } cases[] = {
      {"ws://h:81/a/b", "http://h:81"},
      {"wss://h/a", "https://h"},
      {"h:1/x", "http://h:1"},
      {"ws://h", "http://h"},
      {"ws://h:82?x=/y", "http://h:82"},
      {"WSS://H:8443/a", "https://H:8443"},
      {"ws://bob:pw@h:83/ws", "http://h:83"},
      {"ws://[::1]:84/ws", "http://[::1]:84"},
      {"ws://bob:p@ss@h:81/a?x", "http://h:81"},  // an origin holds no user information
      {"wss://h?x=1", "https://h"},
  };
  for (const auto& c : cases) EXPECT_EQ(WsOriginOf(c.url), c.origin) << c.url;
}

TEST(WsClient, ConnectsSendsAndReceivesWithItsOrigin) {
  PyWsPeer peer(testsupport::kWsServerScript);
  const std::string url = PeerUrl(peer);
  auto client = PatientClient(url);
  std::mutex mu;
  std::vector<std::pair<int, std::string>> got;
  std::atomic<int> connects{0};
  client->OnConnect.Set([&](WsClient&) { ++connects; });
  client->OnRecv.Set([&](WsClient&, int type, const std::string& data) {
    std::lock_guard lock(mu);
    got.emplace_back(type, data);
  });
  auto sent = std::make_shared<utils::MonitorSpeedSizeRec>();
  client->Monitor_SendSize.store(sent);
  EXPECT_EQ(client->SendMsg(1, "early").Text(), "尚未建立连接...");
  Running run(client);

  auto open = peer.Expect("open");
  ASSERT_TRUE(open);
  EXPECT_EQ(open->AsString("origin"), url.substr(0, url.find("/topics")).replace(0, 2, "http"));
  EXPECT_EQ(open->AsString("path"), "/topics");
  ASSERT_TRUE(Eventually([&] { return client->IsConnected(); }));
  EXPECT_EQ(client->ConnNum(), 1);
  EXPECT_EQ(connects.load(), 1);
  EXPECT_EQ(client->RemoteAddr(), url);

  EXPECT_FALSE(client->SendMsg(1, "hello 世界"));
  auto recv = peer.Expect("recv");
  ASSERT_TRUE(recv);
  EXPECT_EQ(recv->AsString("text"), "hello 世界");
  EXPECT_TRUE(Eventually([&] { return sent->CurrN.load() == 1; }));

  peer.Command("send", "from peer");
  ASSERT_TRUE(Eventually([&] {
    std::lock_guard lock(mu);
    return !got.empty();
  }));
  std::lock_guard lock(mu);
  EXPECT_EQ(got[0], std::make_pair(1, std::string("from peer")));
}

TEST(WsClient, RedialsAtOnceAfterThePeerClosesAndKeepsTheFirstReason) {
  PyWsPeer peer(testsupport::kWsServerScript);
  auto client = PatientClient(PeerUrl(peer));
  std::atomic<int> dis{0};
  // Once held, OnDis waits for the release: the client cannot redial between the two requests
  // below, so both meet the same connection.
  std::mutex hold_mu;
  std::condition_variable hold_cv;
  bool hold = false;
  client->OnDis.Set([&](WsClient&) {
    ++dis;
    std::unique_lock lock(hold_mu);
    hold_cv.wait(lock, [&] { return !hold; });
  });
  Running run(client);
  ASSERT_TRUE(peer.Expect("open"));
  ASSERT_TRUE(Eventually([&] { return client->IsConnected(); }));

  peer.Command("close");
  ASSERT_TRUE(peer.Expect("open"));  // dialled again, without the hour's pause
  ASSERT_TRUE(Eventually([&] { return client->ConnNum() == 2 && client->IsConnected(); }));
  EXPECT_EQ(dis.load(), 1);
  EXPECT_NE(client->DisMsg().find("]接收出现异常:websocket: close 1000"), std::string::npos) << client->DisMsg();

  {
    std::lock_guard lock(hold_mu);
    hold = true;
  }
  client->RequestDisconnect("first");
  client->RequestDisconnect("second");
  {
    std::lock_guard lock(hold_mu);
    hold = false;
  }
  hold_cv.notify_all();
  ASSERT_TRUE(Eventually([&] { return client->ConnNum() == 3; }));
  const std::string msg = client->DisMsg();
  EXPECT_EQ(msg.substr(msg.size() - 5), "first");
  EXPECT_EQ(msg.size(), std::string("[2006-01-02 15:04:05]first").size());
}

TEST(WsClient, ConfigWsReqUrlReconnectsOnlyOnChange) {
  PyWsPeer a(testsupport::kWsServerScript), b(testsupport::kWsServerScript);
  const std::string url_a = PeerUrl(a), url_b = PeerUrl(b);
  auto client = PatientClient(url_a);
  Running run(client);
  ASSERT_TRUE(a.Expect("open"));
  ASSERT_TRUE(Eventually([&] { return client->IsConnected(); }));
  EXPECT_FALSE(client->ConfigWsReqUrl(url_a, "", platform::net::PeerScope::kAny));
  EXPECT_TRUE(client->ConfigWsReqUrl(url_a, "http://other", platform::net::PeerScope::kAny));
  auto again = a.Expect("open");
  ASSERT_TRUE(again);
  EXPECT_EQ(again->AsString("origin"), "http://other");
  EXPECT_TRUE(client->ConfigWsReqUrl(url_b, "", platform::net::PeerScope::kAny));
  ASSERT_TRUE(b.Expect("open"));
  ASSERT_TRUE(Eventually([&] { return client->RemoteAddr() == url_b; }));
  EXPECT_EQ(client->GetOriginUrl(), WsOriginOf(url_b));
}

TEST(WsClient, FailedDialReportsAndWaitsAndStopCutsThePauseShort) {
  const uint16_t port = tcptest::FreePort();
  auto client = PatientClient("ws://127.0.0.1:" + std::to_string(port) + "/");
  std::atomic<int> failures{0};
  client->OnConnectErr.Set([&](WsClient&, const utils::Error& err) {
    EXPECT_FALSE(err.Text().empty());
    ++failures;
  });
  Running run(client);
  ASSERT_TRUE(Eventually([&] { return failures.load() == 1; }));
  EXPECT_FALSE(client->WaitFor(20ms));
  run.Stop();  // returns at once: the pause of an hour ends with Stop
  EXPECT_EQ(failures.load(), 1);
  EXPECT_TRUE(client->WaitFor(0s));

  auto no_url = PatientClient("");
  std::atomic<int> missing{0};
  no_url->OnConnectErr.Set([&](WsClient&, const utils::Error& err) {
    EXPECT_EQ(err.Text(), "缺少连接参数requrl");
    ++missing;
  });
  Running idle(no_url);
  ASSERT_TRUE(Eventually([&] { return missing.load() == 1; }));
  idle.Stop();

  auto early = NewWsClient("ws://127.0.0.1:1/", "", platform::net::PeerScope::kAny);
  early->Stop();  // a Stop before the loop starts still ends it: Start returns at once
  early->Start();
  EXPECT_EQ(early->ConnNum(), 0);
}

TEST(WsClient, StopAbortsAHandshakeThatNeverAnswers) {
  tcptest::Listener silent;
  auto client = PatientClient("ws://127.0.0.1:" + std::to_string(silent.port()) + "/");
  client->Dial.dial_timeout = std::chrono::hours(1);
  Running run(client);
  const int fd = silent.Accept();
  ASSERT_GE(fd, 0);
  run.Stop();
  EXPECT_FALSE(client->IsConnected());
  ::close(fd);
}

TEST(WsClient, SecondStartOnlyWarns) {
  PyWsPeer peer(testsupport::kWsServerScript);
  auto client = PatientClient(PeerUrl(peer));
  Running run(client);
  ASSERT_TRUE(peer.Expect("open"));
  ASSERT_TRUE(Eventually([&] { return client->IsConnected(); }));  // the peer may see it first
  client->Start();  // returns at once
  EXPECT_EQ(client->ConnNum(), 1);
}

TEST(WsClient, SilenceCheckDisconnectsAfterThirtySecondsWithoutFrames) {
  PyWsPeer peer(testsupport::kWsServerScript);
  auto client = PatientClient(PeerUrl(peer));
  auto clock = std::make_shared<utils::ManualClock>();
  client->Clock = clock;
  EXPECT_FALSE(client->SilenceTick());  // supervision not started
  client->CheckStartPingTask();
  Running run(client);
  ASSERT_TRUE(peer.Expect("open"));
  ASSERT_TRUE(Eventually([&] { return client->IsConnected(); }));

  clock->Advance(30s);
  EXPECT_TRUE(client->SilenceTick());
  EXPECT_EQ(client->ConnNum(), 1);  // exactly 30 s is not yet silence
  clock->Advance(1s);
  EXPECT_TRUE(client->SilenceTick());
  ASSERT_TRUE(Eventually([&] { return client->ConnNum() == 2; }));
  EXPECT_NE(client->DisMsg().find("PONG超时断线"), std::string::npos);

  ASSERT_TRUE(Eventually([&] { return client->IsConnected(); }));
  auto recv = std::make_shared<utils::MonitorSpeedSizeRec>();
  client->Monitor_RecvSize.store(recv);
  clock->Advance(31s);
  peer.Command("send", "alive");  // any frame resets the silence
  ASSERT_TRUE(Eventually([&] { return recv->CurrN.load() == 1; }));
  EXPECT_TRUE(client->SilenceTick());
  EXPECT_EQ(client->ConnNum(), 2);
  EXPECT_TRUE(client->PingTick());
  run.Stop();
  EXPECT_FALSE(client->PingTick());
  EXPECT_FALSE(client->SilenceTick());
}

TEST(WsClient, OversizedMessageFromThePeerDropsTheConnection) {
  PyWsPeer peer(testsupport::kWsServerScript);
  auto client = PatientClient(PeerUrl(peer));
  client->Dial.conn.max_message_bytes = 100;
  Running run(client);
  ASSERT_TRUE(peer.Expect("open"));
  ASSERT_TRUE(Eventually([&] { return client->IsConnected(); }));
  peer.Command("send", std::string(101, 'x'));
  ASSERT_TRUE(Eventually([&] { return client->ConnNum() == 2; }));
  EXPECT_NE(client->DisMsg().find("read limit exceeded"), std::string::npos) << client->DisMsg();
}

}  // namespace
}  // namespace zuknet
