// Outgoing TLS against local peers (a throw-away authority, a TLS front before plain servers):
// verified peers, refused certificates, hostile peers, redirects, and WebSocket over TLS.
#include <dirent.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <thread>

#include "platform/http/client.h"
#include "platform/http/server.h"
#include "platform/http_peers.h"
#include "platform/net/shutdown_latch.h"
#include "platform/ws/handshake.h"
#include "support/http_stub.h"
#include "support/tls_peers.h"

namespace {

using namespace std::chrono_literals;
using platform::http::Client;
using platform::http::ClientOptions;
using platform::http::ClientReply;
using platform::http::Headers;
using testsupport::HttpStub;
using testsupport::StubReply;
using testsupport::TestPki;
using testsupport::TlsFront;
namespace ws = platform::ws;

class TlsClientTest : public testing::Test {
 protected:
  const TestPki& pki = TestPki::Get();
};

TEST_F(TlsClientTest, HttpsRequestsReachAVerifiedPeerByNameOrAddress) {
  HttpStub stub;
  stub.Script({{200, "hello"}});
  TlsFront front(pki.good, stub.Port());
  const Client client;
  ClientReply reply;

  ASSERT_TRUE(client.Get(front.Url("https", "/a?b=1"), reply).Ok());
  EXPECT_EQ(reply.status, 200);
  EXPECT_EQ(reply.body, "hello");
  EXPECT_EQ(front.LastServerName(), "");  // no SNI for an address

  const std::string big(200 * 1024, 'x');  // many records each way
  stub.Script({{200, big}});
  ASSERT_TRUE(client.Post(front.Url("https", "/p", "localhost"), "text/plain", big, reply).Ok());
  EXPECT_EQ(reply.body, big);
  EXPECT_EQ(front.LastServerName(), "localhost");
  const auto got = stub.Got();
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0].target, "/a?b=1");
  EXPECT_EQ(got[1].method, "POST");
  EXPECT_EQ(got[1].body, big);
}

std::atomic<int> interruptions{0};

// Interrupts every other thread of the process with SIGUSR1, through a handler installed without
// SA_RESTART, about every 200 microseconds until it goes: each blocking call of a peer in the
// middle of an exchange (poll, recv, send, connect) may then fail with EINTR.
class SignalStorm {
 public:
  SignalStorm() {
    struct sigaction sa {};
    sa.sa_handler = [](int) { ++interruptions; };
    sigemptyset(&sa.sa_mask);
    ::sigaction(SIGUSR1, &sa, &previous_);
    thread_ = std::thread([this] {
      const auto self = static_cast<pid_t>(::syscall(SYS_gettid));
      while (!stop_) {
        if (DIR* tasks = ::opendir("/proc/self/task")) {
          while (const dirent* task = ::readdir(tasks)) {
            const int tid = std::atoi(task->d_name);
            if (tid > 0 && tid != self) ::syscall(SYS_tgkill, ::getpid(), tid, SIGUSR1);
          }
          ::closedir(tasks);
        }
        std::this_thread::sleep_for(200us);  // the signal storm's pace
      }
    });
  }
  ~SignalStorm() {
    stop_ = true;
    thread_.join();
    // A signal still pending on a thread is discarded first: it must not meet the old action.
    ::signal(SIGUSR1, SIG_IGN);
    ::sigaction(SIGUSR1, &previous_, nullptr);
  }

 private:
  struct sigaction previous_ {};
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

TEST_F(TlsClientTest, LargeHttpsExchangesArriveWholeWhileSignalsInterruptEveryThread) {
  HttpStub stub;
  TlsFront front(pki.good, stub.Port());
  const std::string big(200 * 1024, 'x');
  stub.Script({{200, big}});
  const SignalStorm storm;
  // On a loaded machine the storm's thread may be slow to run: exchanges go on, five at least,
  // until signals have come while they ran.
  const int before = interruptions.load();
  for (int i = 0; i < 5 || interruptions.load() == before; ++i) {
    SCOPED_TRACE(i);
    ASSERT_LT(i, 1000) << "no signal came during a thousand exchanges";
    ClientReply reply;
    ASSERT_TRUE(Client().Post(front.Url("https", "/p", "localhost"), "text/plain", big, reply).Ok());
    EXPECT_EQ(reply.body.size(), big.size());
    EXPECT_EQ(stub.Got().back().body.size(), big.size());
  }
  EXPECT_GT(interruptions.load(), before);
}

TEST_F(TlsClientTest, UnverifiedPeersAreRefusedBeforeAnythingIsSent) {
  for (const auto& r : testsupport::kTlsRefusals) {
    SCOPED_TRACE(r.what);
    HttpStub stub;
    TlsFront front(pki.*r.identity, stub.Port());
    ClientReply reply;
    const std::string url = front.Url("https", "/x", r.host);
    const platform::os::Error error = Client().Get(url, reply);
    EXPECT_EQ(error.Text(), "GET \"" + url + "\": " + r.error);
    EXPECT_TRUE(error.Is(platform::os::ErrorKind::kRefused));

    std::shared_ptr<ws::Conn> conn;
    const platform::os::Error dial_error = ws::Dial(front.Url("wss", "/ws", r.host), "https://a", {}, nullptr, conn);
    EXPECT_EQ(dial_error.Text(), r.error);
    EXPECT_TRUE(dial_error.Is(platform::os::ErrorKind::kRefused));
    EXPECT_FALSE(conn);
    EXPECT_EQ(front.Handshakes(), 0);
    EXPECT_EQ(stub.Count(), 0u);
  }
}

TEST_F(TlsClientTest, HostilePeersFailTheConnectionWithinItsTimeOut) {
  struct Case {
    TlsFront::Mode mode;
    const char* error;  // the start of the error
    platform::os::ErrorKind kind;  // the TLS handshake's, which both callers keep
  };
  const Case cases[] = {
      {TlsFront::Mode::kHang, "tls: handshake: i/o timeout", platform::os::ErrorKind::kTimeout},
      {TlsFront::Mode::kGarbage, "tls: ", platform::os::ErrorKind::kOther},
      {TlsFront::Mode::kVanish, "tls: handshake: connection closed by peer", platform::os::ErrorKind::kEndOfStream},
  };
  ClientOptions quick;
  quick.connect_timeout = 300ms;
  ws::DialOptions quick_dial;
  quick_dial.dial_timeout = 300ms;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.error);
    TlsFront front(pki.good, 1, c.mode);
    ClientReply reply;
    const std::string url = front.Url("https");
    const platform::os::Error error = Client(quick).Get(url, reply);
    EXPECT_TRUE(error.Text().starts_with("GET \"" + url + "\": " + c.error)) << error.Text();
    EXPECT_TRUE(error.Is(c.kind)) << error.Text();
    std::shared_ptr<ws::Conn> conn;
    const platform::os::Error dial_error = ws::Dial(front.Url("wss"), "https://a", quick_dial, nullptr, conn);
    EXPECT_TRUE(dial_error.Text().starts_with(c.error)) << dial_error.Text();
    EXPECT_TRUE(dial_error.Is(c.kind)) << dial_error.Text();
    EXPECT_FALSE(conn);
  }
}

TEST_F(TlsClientTest, ATrippedLatchEndsAHandshakeThatHangs) {
  TlsFront front(pki.good, 1, TlsFront::Mode::kHang);
  platform::net::ShutdownLatch latch;
  std::thread tripper([&] {
    while (front.Accepted() == 0) std::this_thread::sleep_for(1ms);
    latch.Trip();
  });
  ws::DialOptions patient;
  patient.dial_timeout = std::chrono::hours(1);
  std::shared_ptr<ws::Conn> conn;
  // The trip may land in the connect's last moment or in the handshake: either way the dial ends.
  EXPECT_FALSE(ws::Dial(front.Url("wss"), "https://a", patient, &latch, conn).Ok());
  EXPECT_FALSE(conn);
  tripper.join();
}

TEST_F(TlsClientTest, RedirectsKeepTheMethodAndARequestWithDataIsNeverTurnedIntoAGet) {
  struct Case {
    const char* method;
    int status;
    bool followed;  // else the redirect is the reply
  };
  const Case cases[] = {
      {"GET", 301, true},   {"GET", 302, true},   {"GET", 303, true},   {"GET", 307, true},
      {"GET", 308, true},   {"HEAD", 303, true},  {"POST", 307, true},  {"POST", 308, true},
      {"PUT", 307, true},   {"POST", 301, false}, {"POST", 302, false}, {"POST", 303, false},
      {"PUT", 303, false},  {"DELETE", 302, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.method) + " " + std::to_string(c.status));
    HttpStub stub;
    stub.Script({{c.status, "moved", "text/plain", "../next?n=1"}, {200, "done"}});
    ClientReply reply;
    Headers headers;
    const std::string method = c.method;
    const std::string body = method == "GET" || method == "HEAD" ? "" : "payload";
    if (!body.empty()) headers.Set("Content-Type", "application/json");
    ASSERT_TRUE(Client().Do(c.method, stub.Url("/a/b"), headers, body, reply).Ok());
    const auto got = stub.Got();
    ASSERT_EQ(got.size(), c.followed ? 2u : 1u);
    EXPECT_EQ(got[0].method, method);
    EXPECT_EQ(got[0].body, body);
    if (!c.followed) {
      EXPECT_EQ(reply.status, c.status);
      EXPECT_EQ(reply.body, "moved");
      EXPECT_EQ(reply.headers.Get("Location"), "../next?n=1");
      continue;
    }
    EXPECT_EQ(reply.status, 200);
    EXPECT_EQ(reply.body, method == "HEAD" ? "" : "done");
    EXPECT_EQ(got[1].target, "/next?n=1");
    EXPECT_EQ(got[1].method, method);
    EXPECT_EQ(got[1].body, body);
    EXPECT_EQ(got[1].content_type, body.empty() ? "" : "application/json");
  }
}

TEST_F(TlsClientTest, RedirectsReachHttpsButNeverLeaveIt) {
  HttpStub plain, secure;
  TlsFront front(pki.good, secure.Port());
  const Client client;
  ClientReply reply;

  // http to https is followed; a credential goes to the host it was given for only.
  plain.Script({{302, "", "", front.Url("https", "/secure", "localhost")}});
  secure.Script({{200, "secret"}});
  Headers auth;
  auth.Set("Authorization", "Bearer t");
  ASSERT_TRUE(client.Get(plain.Url("/start"), reply, auth).Ok());
  EXPECT_EQ(reply.body, "secret");
  ASSERT_EQ(secure.Count(), 1u);
  EXPECT_EQ(secure.Got()[0].target, "/secure");
  EXPECT_EQ(secure.Got()[0].headers.Get("Authorization"), "");
  EXPECT_EQ(plain.Got()[0].headers.Get("Authorization"), "Bearer t");

  // https to http is refused, and the plain peer hears nothing.
  secure.Script({{301, "", "", plain.Url("/back")}});
  const std::string from = front.Url("https", "/x");
  const platform::os::Error leaving = client.Get(from, reply);
  EXPECT_EQ(leaving.Text(), "GET \"" + from + "\": redirect to \"" + plain.Url("/back") + "\" refused: it leaves https");
  EXPECT_TRUE(leaving.Is(platform::os::ErrorKind::kRefused));
  EXPECT_EQ(plain.Count(), 1u);

  // A same-host redirect keeps the credential.
  secure.Script({{302, "", "", "/y"}, {200, "ok"}});
  ASSERT_TRUE(client.Get(from, reply, auth).Ok());
  EXPECT_EQ(secure.Got().back().headers.Get("Authorization"), "Bearer t");
}

TEST_F(TlsClientTest, RedirectsStopAfterTen) {
  for (const int redirects : {10, 11}) {
    SCOPED_TRACE(redirects);
    HttpStub stub;
    std::vector<StubReply> script(static_cast<size_t>(redirects), {302, "", "", "/again"});
    script.push_back({200, "end"});
    stub.Script(script);
    ClientReply reply;
    const platform::os::Error error = Client().Get(stub.Url("/"), reply);
    if (redirects == 10) {
      EXPECT_TRUE(error.Ok()) << error.Text();
      EXPECT_EQ(reply.body, "end");
    } else {
      EXPECT_EQ(error.Text(), "GET \"" + stub.Url("/again") + "\": stopped after 10 redirects");
      EXPECT_TRUE(error.Is(platform::os::ErrorKind::kOutOfRange));
    }
    EXPECT_EQ(stub.Count(), 11u);
  }
  // A redirect without a Location is a reply like any other.
  HttpStub stub;
  stub.Script({{302, "moved"}});
  ClientReply reply;
  ASSERT_TRUE(Client().Get(stub.Url("/"), reply).Ok());
  EXPECT_EQ(reply.status, 302);
}

// A WebSocket server that echoes every message, on 127.0.0.1.
std::unique_ptr<platform::http::Server> EchoServer(std::atomic<int>& upgrades) {
  platform::http::ServerOptions o;
  o.handler = [&upgrades](platform::http::ResponseWriter& w, platform::http::Request& r) {
    std::shared_ptr<ws::Conn> conn;
    if (ws::Accept(w, r, {}, conn)) return;
    ++upgrades;
    int type = 0;
    std::string data;
    while (conn->ReadMessage(type, data).Ok() && conn->WriteMessage(type, data).Ok()) {
    }
    conn->Retire();
  };
  return plgtest::StartServer(std::move(o));
}

TEST_F(TlsClientTest, WebSocketOverTlsCarriesMessagesBothWaysAtOnce) {
  std::atomic<int> upgrades{0};
  auto server = EchoServer(upgrades);
  TlsFront front(pki.good, server->Port());
  std::shared_ptr<ws::Conn> conn;
  ASSERT_TRUE(ws::Dial(front.Url("wss", "/ws", "localhost"), "https://localhost", {}, nullptr, conn).Ok());
  EXPECT_EQ(conn->Location(), front.Url("wss", "/ws", "localhost"));
  EXPECT_EQ(front.LastServerName(), "localhost");

  // One thread writes while this one reads: the TLS connection is shared by both.
  constexpr int kMessages = 200;
  std::thread writer([&] {
    for (int i = 0; i < kMessages; ++i) {
      ASSERT_TRUE(conn->WriteMessage(ws::kText, std::to_string(i) + std::string(20000, 'm')).Ok());
    }
  });
  for (int i = 0; i < kMessages; ++i) {
    int type = 0;
    std::string data;
    ASSERT_TRUE(conn->ReadMessage(type, data).Ok());
    EXPECT_EQ(data, std::to_string(i) + std::string(20000, 'm'));
  }
  writer.join();

  // A peer that vanishes without closing TLS ends the read.
  front.Cut();
  int type = 0;
  std::string data;
  EXPECT_FALSE(conn->ReadMessage(type, data).Ok());
  EXPECT_EQ(upgrades.load(), 1);
}

}  // namespace

