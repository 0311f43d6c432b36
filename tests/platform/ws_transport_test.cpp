#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/http/response_recorder.h"
#include "platform/http/server.h"
#include "platform/net/shutdown_latch.h"
#include "platform/net/socket.h"
#include "platform/net/socket_io.h"
#include "platform/ws/handshake.h"
#include "platform/http/error_reply.h"
#include "platform/http_peers.h"
#include "platform/ws/utf8.h"
#include "platform/tls/socket_stream.h"
#include "support/eventually.h"
#include "support/proc_threads.h"
#include "support/raw_ws.h"

namespace {

using platform::http::Request;
using platform::os::Error;
using platform::os::ErrorKind;
using platform::http::ResponseWriter;
using platform::http::ServerOptions;
using platform::ws::Conn;
namespace ws = platform::ws;

// A server whose handler accepts every upgrade and hands the connection to session.
std::unique_ptr<platform::http::Server> WsServer(std::function<void(Conn&)> session,
                                                 ws::ConnOptions conn_options = {}) {
  ServerOptions o;
  o.handler = [session, conn_options](ResponseWriter& w, Request& r) {
    std::shared_ptr<Conn> conn;
    if (ws::Accept(w, r, conn_options, conn)) return;
    session(*conn);
  };
  return plgtest::StartServer(std::move(o));
}

std::string Url(const platform::http::Server& server, const std::string& path = "/ws") {
  return "ws://127.0.0.1:" + std::to_string(server.Port()) + path;
}

std::shared_ptr<Conn> MustDial(const std::string& url, ws::DialOptions options = {}) {
  std::shared_ptr<Conn> conn;
  const Error err = ws::Dial(url, "http://test.local", options, nullptr, conn);
  EXPECT_TRUE(err.Ok()) << err.Text();
  return conn;
}

void EchoFrames(Conn& conn) {
  int type = 0;
  std::string data;
  while (conn.ReadMessage(type, data).Ok()) {
    if (!conn.WriteMessage(type, data).Ok()) return;
  }
}

TEST(HttpHijack, HandlerTakesTheConnectionWithTheBytesReadAhead) {
  std::string pending;
  ServerOptions o;
  o.handler = [&](ResponseWriter& w, Request&) {
    platform::http::HijackedConn c;
    ASSERT_TRUE(w.Hijack(c));
    EXPECT_FALSE(w.Hijack(c));
    pending = c.pending;
    ::send(c.fd, "raw", 3, MSG_NOSIGNAL);
  };
  auto server = plgtest::StartServer(std::move(o));
  plgtest::RawClient client(server->Port());
  ASSERT_TRUE(client.Send("GET /x HTTP/1.1\r\nHost: localhost\r\n\r\nAHEAD"));
  std::string all;
  EXPECT_TRUE(client.ReadUntilClosed(&all));  // the server closes once the handler is done
  EXPECT_EQ(all, "raw");
  EXPECT_EQ(pending, "AHEAD");

  platform::http::ResponseRecorder recorder;
  platform::http::HijackedConn none;
  EXPECT_FALSE(static_cast<ResponseWriter&>(recorder).Hijack(none));
}

TEST(HttpHijack, StopEndsAHijackedHandlerAndFreesThePort) {
  std::atomic<bool> reading{false};
  auto server = WsServer([&](Conn& conn) {
    reading = true;
    EchoFrames(conn);
  });
  const std::string addr = server->Addr();
  auto client = MustDial(Url(*server));
  ASSERT_TRUE(client);
  while (!reading) std::this_thread::yield();
  server->Stop();  // returns only once the handler has returned and its thread is joined
  ServerOptions again;
  again.addr = addr;
  platform::http::Server next(again);
  EXPECT_TRUE(next.Start().Ok());
}

TEST(WsTransport, MessagesOfEveryLengthFormGoBothWays) {
  auto server = WsServer(EchoFrames);
  auto client = MustDial(Url(*server));
  ASSERT_TRUE(client);
  for (const size_t n : {0u, 1u, 125u, 126u, 65535u, 65536u, 300000u}) {
    const std::string sent(n, static_cast<char>('a' + n % 26));
    for (const int type : {ws::kText, ws::kBinary}) {
      ASSERT_TRUE(client->WriteMessage(type, sent).Ok());
      int got_type = 0;
      std::string got;
      ASSERT_TRUE(client->ReadMessage(got_type, got).Ok()) << n;
      EXPECT_EQ(got_type, type);
      EXPECT_EQ(got, sent) << n;
    }
  }
}

TEST(WsTransport, HandshakesThatAreRefused) {
  // The bodies below hold NUL bytes: as std::string literals they are sent whole (a body cut
  // short at its first NUL would be answered only at the server's read time-out).
  using namespace std::string_literals;
  auto server = WsServer(EchoFrames);
  struct Case {
    std::string request;
    std::string status;
  } cases[] = {
      {"GET /ws HTTP/1.1\r\nHost: localhost\r\nUpgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Key: "
       "dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n\r\n",
       "403"},
      {"GET /ws HTTP/1.1\r\nHost: localhost\r\nUpgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Key: "
       "dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\nOrigin: nonsense\r\n\r\n",
       "403"},
      {"GET /ws HTTP/1.1\r\nHost: localhost\r\nUpgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Key: "
       "dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 8\r\nOrigin: http://a\r\n\r\n",
       "426"},
      {"GET /ws HTTP/1.1\r\nHost: localhost\r\nUpgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Key: "
       "dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\nOrigin: http://a\r\nOrigin: http://b\r\n\r\n",
       "400"},
      {"GET /ws HTTP/1.1\r\nHost: localhost\r\nUpgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Key: "
       "dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\nOrigin: http://a\r\nContent-Length: 6\r\n\r\n"
       "\x81\x00\x81\x00\x81\x00"s,
       "400"},
      {"GET /ws HTTP/1.1\r\nHost: localhost\r\nUpgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Key: "
       "dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\nOrigin: http://a\r\nTransfer-Encoding: chunked"
       "\r\n\r\n2\r\n\x81\x00\r\n0\r\n\r\n"s,
       "400"},
      {"POST /ws HTTP/1.1\r\nHost: localhost\r\nUpgrade: websocket\r\nConnection: Upgrade\r\nContent-Length: 0\r\n"
       "Sec-WebSocket-Version: 13\r\nOrigin: http://a\r\n\r\n",
       "405"},
      {"GET /ws HTTP/1.1\r\nHost: localhost\r\nUpgrade: websocket\r\nConnection: keep-alive, Upgrade\r\n"
       "Sec-WebSocket-Version: 13\r\nOrigin: http://a\r\n\r\n",
       "400"},
      {"GET /ws HTTP/1.1\r\nHost: localhost\r\n\r\n", "400"},
  };
  for (const auto& c : cases) {
    plgtest::RawClient client(server->Port());
    ASSERT_TRUE(client.Send(c.request));
    const std::string reply = client.ReadReply();
    EXPECT_EQ(reply.substr(0, 12), "HTTP/1.1 " + c.status) << c.request << "\n" << reply;
    // A client refused for its version is told the one this server speaks.
    if (c.status == "426") {
      std::string lower = reply;
      std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char ch) { return std::tolower(ch); });
      EXPECT_NE(lower.find("\r\nsec-websocket-version: 13\r\n"), std::string::npos) << reply;
    }
  }
  EXPECT_TRUE(ws::IsParseableOrigin("https://h:1"));
  EXPECT_FALSE(ws::IsParseableOrigin("http://"));
  EXPECT_FALSE(ws::IsParseableOrigin("://h"));
}

TEST(WsTransport, ConcurrentWritersNeverInterleaveFrames) {
  constexpr int kWriters = 4, kEach = 200;
  auto server = WsServer([](Conn& conn) {
    std::vector<std::thread> writers;
    for (int w = 0; w < kWriters; ++w) {
      writers.emplace_back([&conn, w] {
        const std::string msg(1000 + 7000 * w, static_cast<char>('A' + w));
        for (int i = 0; i < kEach; ++i) conn.WriteMessage(ws::kBinary, msg);
      });
    }
    for (auto& t : writers) t.join();
    int type = 0;
    std::string data;
    conn.ReadMessage(type, data);  // until the client goes
  });
  auto client = MustDial(Url(*server));
  ASSERT_TRUE(client);
  int counts[kWriters] = {};
  for (int i = 0; i < kWriters * kEach; ++i) {
    int type = 0;
    std::string data;
    ASSERT_TRUE(client->ReadMessage(type, data).Ok());
    const int w = data[0] - 'A';
    ASSERT_TRUE(w >= 0 && w < kWriters);
    ASSERT_EQ(data, std::string(1000 + 7000 * w, data[0]));
    ++counts[w];
  }
  for (const int n : counts) EXPECT_EQ(n, kEach);
}

TEST(WsTransport, OversizedMessageFailsTheReadAndClosesWith1009) {
  platform::os::Error server_error;
  std::atomic<bool> done{false};
  ws::ConnOptions small;
  small.max_message_bytes = 1000;
  auto server = WsServer(
      [&](Conn& conn) {
        int type = 0;
        std::string data;
        server_error = conn.ReadMessage(type, data);
        done = true;
      },
      small);
  auto client = MustDial(Url(*server));
  ASSERT_TRUE(client);
  ASSERT_TRUE(client->WriteMessage(ws::kText, std::string(1001, 'x')).Ok());
  int type = 0;
  std::string data;
  // The peer's close frame ends the stream; the reader over its limit is out of range.
  const platform::os::Error closed = client->ReadMessage(type, data);
  EXPECT_EQ(closed.Text(), "websocket: close 1009");
  EXPECT_TRUE(closed.Is(platform::os::ErrorKind::kEndOfStream));
  ASSERT_TRUE(testsupport::Eventually([&] { return done.load(); }));
  EXPECT_EQ(server_error.Text(), "websocket: read limit exceeded");
  EXPECT_TRUE(server_error.Is(platform::os::ErrorKind::kOutOfRange));
}

TEST(WsTransport, ShutdownWakesAReadAndTripAbortsAHandshake) {
  auto server = WsServer(EchoFrames);
  auto client = MustDial(Url(*server));
  ASSERT_TRUE(client);
  // Each waker acts once this thread is blocked on its socket, so that it wakes a wait under way.
  const long self = ::syscall(SYS_gettid);
  const auto blockedOnTheSocket = [self] {
    return testsupport::Eventually([self] {
      return testsupport::ThreadInCall(self, {
#ifdef SYS_poll
                                                 SYS_poll,
#endif
                                                 SYS_ppoll, SYS_read, SYS_recvfrom});
    });
  };
  std::thread waker([&] {
    EXPECT_TRUE(blockedOnTheSocket());
    client->Shutdown();
  });
  int type = 0;
  std::string data;
  EXPECT_FALSE(client->ReadMessage(type, data).Ok());
  waker.join();

  // A listener that accepts and never answers: only the latch ends the handshake.
  platform::net::Socket listener;
  ASSERT_TRUE(platform::net::Listen("127.0.0.1:0", listener).Ok());
  const std::string url = "ws://127.0.0.1:" + std::to_string(platform::net::LocalPort(listener.fd())) + "/";
  platform::net::ShutdownLatch latch;
  std::thread tripper([&] {
    EXPECT_TRUE(blockedOnTheSocket());
    latch.Trip();
  });
  std::shared_ptr<Conn> none;
  ws::DialOptions patient;
  patient.dial_timeout = std::chrono::hours(1);
  EXPECT_FALSE(ws::Dial(url, "http://a", patient, &latch, none).Ok());
  EXPECT_FALSE(none);
  tripper.join();
}

// The user information of a ws:// URL goes as Basic authorization, never into Host.
TEST(WsTransport, UrlCredentialsGoAsBasicAuthorization) {
  std::mutex mu;
  std::vector<std::pair<std::string, std::string>> heard;  // Host, Authorization
  ServerOptions o;
  o.handler = [&](ResponseWriter& w, Request& r) {
    {
      std::lock_guard lock(mu);
      heard.emplace_back(r.headers.Get("Host"), r.headers.Get("Authorization"));
    }
    std::shared_ptr<Conn> conn;
    if (!ws::Accept(w, r, {}, conn)) EchoFrames(*conn);
  };
  auto server = plgtest::StartServer(std::move(o));
  const std::string host = "127.0.0.1:" + std::to_string(server->Port());
  ASSERT_TRUE(MustDial("ws://bob:p%40w@" + host + "/ws"));
  ASSERT_TRUE(MustDial("ws://" + host + "/ws"));
  std::lock_guard lock(mu);
  EXPECT_EQ(heard, (std::vector<std::pair<std::string, std::string>>{{host, "Basic Ym9iOnBAdw=="}, {host, ""}}));
}

// Each way a dial fails tells its kind, which a caller decides by: a URL it cannot speak, a
// server that says no, nobody at the port, a peer that never answers or that hangs up.
TEST(WsTransport, DialFailuresTellTheirKind) {
  auto plain = plgtest::StartServer({});  // the default router: 404 to the upgrade
  uint16_t closed_port = 0;
  {
    auto gone = plgtest::StartServer({});
    closed_port = gone->Port();
  }
  // A listener nobody accepts on: the connect completes, the upgrade is never answered.
  platform::net::Socket silent;
  ASSERT_TRUE(platform::net::Listen("127.0.0.1:0", silent).Ok());
  // A peer that reads the upgrade request and closes without a word.
  platform::net::Socket hanging_up;
  ASSERT_TRUE(platform::net::Listen("127.0.0.1:0", hanging_up).Ok());
  std::thread closer([&] {
    platform::net::Socket conn;
    std::string remote;
    Error error;
    while (platform::net::Accept(hanging_up, conn, remote, error) == platform::net::AcceptStatus::kRetry) {
    }
    std::string request;
    uint8_t buf[1024];
    size_t n = 0;
    while (request.find("\r\n\r\n") == std::string::npos && platform::net::ReadSome(conn.fd(), buf, n).Ok()) {
      request.append(reinterpret_cast<const char*>(buf), n);
    }
  });
  const auto port_url = [](int port) { return "ws://127.0.0.1:" + std::to_string(port) + "/ws"; };
  struct Case {
    std::string url;
    std::string want;  // the text, or its start when it ends in ": "
    ErrorKind kind;
  };
  const Case cases[] = {
      {"http://127.0.0.1:1/", "websocket: malformed ws url: http://127.0.0.1:1/", ErrorKind::kInvalidInput},
      {"ws://h\r\nX: 1/", "url \"http://h\r\nX: 1/\": invalid host", ErrorKind::kInvalidInput},
      {Url(*plain), "websocket: bad handshake (404)", ErrorKind::kRefused},
      {port_url(closed_port), "dial tcp 127.0.0.1:" + std::to_string(closed_port) + ": connect: Connection refused",
       ErrorKind::kRefused},
      {port_url(platform::net::LocalPort(silent.fd())), "websocket: handshake: ", ErrorKind::kTimeout},
      {port_url(platform::net::LocalPort(hanging_up.fd())), "websocket: handshake: ", ErrorKind::kEndOfStream},
  };
  ws::DialOptions quick;
  quick.dial_timeout = std::chrono::milliseconds(300);
  for (const Case& c : cases) {
    std::shared_ptr<Conn> none;
    const Error error = ws::Dial(c.url, "http://a", quick, nullptr, none);
    if (c.want.ends_with(": ")) {
      EXPECT_TRUE(error.Text().starts_with(c.want)) << c.url << ": " << error.Text();
    } else {
      EXPECT_EQ(error.Text(), c.want) << c.url;
    }
    EXPECT_TRUE(error.Is(c.kind)) << c.url << ": " << error.Text();
    EXPECT_FALSE(none) << c.url;
  }
  closer.join();
}

// Accept refuses what is no version 13 handshake as invalid input and an origin it does not take
// as a refusal, answering each; a writer that cannot give up its connection is its own failure.
TEST(WsTransport, AcceptRefusalsAreAnsweredAndTellTheirKind) {
  const auto handshake = [](std::string method, std::string version, std::string origin) {
    Request r;
    r.method = std::move(method);
    r.path = "/ws";
    r.headers.Set("Connection", "Upgrade");
    r.headers.Set("Upgrade", "websocket");
    r.headers.Set("Sec-WebSocket-Version", version);
    r.headers.Set("Sec-WebSocket-Key", "dGhlIHNhbXBsZSBub25jZQ==");
    if (!origin.empty()) r.headers.Set("Origin", origin);
    return r;
  };
  Request no_upgrade = handshake("GET", "13", "http://a");
  no_upgrade.headers.Set("Connection", "keep-alive");
  struct Case {
    const char* what;
    Request request;
    int status;
    ErrorKind kind;
  };
  const Case cases[] = {
      {"no upgrade", no_upgrade, 400, ErrorKind::kInvalidInput},
      {"POST", handshake("POST", "13", "http://a"), 405, ErrorKind::kInvalidInput},
      {"version 8", handshake("GET", "8", "http://a"), 426, ErrorKind::kInvalidInput},
      {"no Origin", handshake("GET", "13", ""), 403, ErrorKind::kRefused},
      {"unparseable Origin", handshake("GET", "13", "null"), 403, ErrorKind::kRefused},
      {"no hijack", handshake("GET", "13", "http://a"), 500, ErrorKind::kOther},
  };
  for (const Case& c : cases) {
    platform::http::ResponseRecorder recorder;
    std::shared_ptr<Conn> none;
    const Error error = ws::Accept(recorder, c.request, {}, none);
    EXPECT_EQ(recorder.status(), c.status) << c.what;
    EXPECT_EQ(recorder.body(), error.Text() + "\n") << c.what;
    EXPECT_TRUE(error.Is(c.kind)) << c.what << ": " << error.Text();
    EXPECT_FALSE(none) << c.what;
  }
}

TEST(WsUtf8, WellFormedTextOnly) {
  const std::pair<std::string, bool> cases[] = {
      {"", true},
      {"plain ascii, longer than eight bytes", true},
      {"中文 é ü \xF0\x9F\x98\x80", true},      // two-, three- and four-byte forms
      {"\xEF\xBF\xBF\xF4\x8F\xBF\xBF", true},  // U+FFFF and U+10FFFF
      {"\x80", false},                          // a lone continuation byte
      {"\xC3", false},                          // cut off
      {"abcdefgh\xE4\xB8", false},              // cut off after an ASCII run
      {"\xC0\xAF", false},                      // an overlong "/"
      {"\xE0\x80\xAF", false},                  // overlong in three bytes
      {"\xF0\x80\x80\xAF", false},              // overlong in four bytes
      {"\xED\xA0\x80", false},                  // a surrogate
      {"\xF4\x90\x80\x80", false},              // above U+10FFFF
      {"\xF5\x80\x80\x80", false},
      {"\xC3\x28", false},                      // a bad continuation
      {"\xFF", false},
  };
  for (const auto& [text, valid] : cases) EXPECT_EQ(ws::IsValidUtf8(text), valid) << testing::PrintToString(text);
}

TEST(WsTransport, TextThatIsNotUtf8IsRefusedBothWays) {
  std::string server_error;
  std::atomic<bool> done{false};
  auto server = WsServer([&](Conn& conn) {
    int type = 0;
    std::string data;
    while ((server_error = conn.ReadMessage(type, data).Text()).empty()) {
      // Binary messages carry any bytes; valid text passes.
      if (!conn.WriteMessage(type, data).Ok()) break;
    }
    done = true;
  });
  testsupport::RawWsClient raw(server->Port(), "/ws");
  ASSERT_EQ(raw.status(), 101);
  int opcode = 0;
  std::string payload;
  ASSERT_TRUE(raw.Send(ws::kBinary, "\xFF\xFE"));
  ASSERT_TRUE(raw.Read(opcode, payload));
  EXPECT_EQ(opcode, ws::kBinary);
  ASSERT_TRUE(raw.Send(ws::kText, "中文"));
  ASSERT_TRUE(raw.Read(opcode, payload));
  EXPECT_EQ(payload, "中文");
  ASSERT_TRUE(raw.Send(ws::kText, "bad \xC3\x28"));
  EXPECT_EQ(raw.CloseCode(), 1007);
  while (!done) std::this_thread::yield();
  EXPECT_EQ(server_error, "websocket: invalid UTF-8 in text frame");

  // A sender never puts such text on the wire.
  auto echo = WsServer(EchoFrames);
  auto client = MustDial(Url(*echo));
  ASSERT_TRUE(client);
  EXPECT_EQ(client->WriteMessage(ws::kText, "\x80").Text(), "websocket: invalid UTF-8 in text frame");
  EXPECT_TRUE(client->WriteMessage(ws::kText, "ok").Ok());
  int type = 0;
  std::string echoed;
  EXPECT_TRUE(client->ReadMessage(type, echoed).Ok());
  EXPECT_EQ(echoed, "ok");
}

TEST(WsTransport, IdlePeersArePingedAndDroppedWhenSilent) {
  std::atomic<int> ended{0};
  std::string errors[3];
  ws::ConnOptions idle;
  idle.idle_timeout = std::chrono::milliseconds(200);
  std::atomic<int> next{0};
  auto server = WsServer(
      [&](Conn& conn) {
        const int me = next++;
        int type = 0;
        std::string data;
        while ((errors[me] = conn.ReadMessage(type, data).Text()).empty()) {
        }
        ++ended;
      },
      idle);
  // A peer that answers nothing: pinged after one idle time, dropped after the next.
  testsupport::RawWsClient silent(server->Port(), "/ws");
  ASSERT_EQ(silent.status(), 101);
  int opcode = 0;
  std::string payload;
  ASSERT_TRUE(silent.Read(opcode, payload));
  EXPECT_EQ(opcode, ws::kPing);
  EXPECT_TRUE(silent.peer().SeesEnd());
  while (ended < 1) std::this_thread::yield();
  EXPECT_EQ(errors[0], "websocket: peer idle");

  // A peer that answers pings (as every conforming one does) stays, however quiet: a client
  // Conn, which answers them itself, and a raw peer whose pongs the test sends. Each ping after
  // the raw peer's first comes only because the server kept it through the idle time after the
  // pong before; by the fourth, a Conn that had not answered its own pings (it came first) would
  // have been dropped twice over.
  auto quiet = MustDial(Url(*server));
  ASSERT_TRUE(quiet);
  std::thread reader([&] {
    int type = 0;
    std::string data;
    (void)quiet->ReadMessage(type, data);  // answers the pings until the connection ends
  });
  testsupport::RawWsClient answering(server->Port(), "/ws");
  ASSERT_EQ(answering.status(), 101);
  for (int ping = 0; ping < 4; ++ping) {
    ASSERT_TRUE(answering.Read(opcode, payload)) << ping;
    ASSERT_EQ(opcode, ws::kPing) << ping;
    ASSERT_TRUE(answering.Send(ws::kPong, payload)) << ping;
  }
  EXPECT_EQ(ended.load(), 1);
  quiet->Shutdown();
  reader.join();
}

// Close frames are checked at both ends (RFC 6455 7.4): a code nobody may send and a 1-byte
// body are answered with 1002, a reason that is not UTF-8 with 1007; a sound close gets its
// code back. The server end is ours behind a raw client; the client end is a client Conn over
// a socket pair whose other end writes the server's unmasked frames by hand.
struct CloseCase {
  std::string body;
  int answer;
};

std::vector<CloseCase> CloseCases() {
  std::vector<CloseCase> cases;
  const auto code = [](int c) { return std::string{static_cast<char>(c >> 8), static_cast<char>(c & 0xFF)}; };
  for (int bad : {0, 999, 1004, 1005, 1006, 1015, 1016, 1100, 2000, 2999, 5000, 65535}) cases.push_back({code(bad), 1002});
  cases.push_back({"\x03", 1002});
  cases.push_back({code(1000) + "bad \xC3\x28", 1007});
  for (int good : {1000, 1001, 1003, 1007, 1011, 1014, 3000, 4999}) cases.push_back({code(good) + "再见", good});
  cases.push_back({"", 1000});
  return cases;
}

TEST(WsTransport, CloseFramesAreCheckedByTheServer) {
  for (const CloseCase& c : CloseCases()) {
    SCOPED_TRACE(testing::PrintToString(c.body));
    auto server = WsServer(EchoFrames);
    testsupport::RawWsClient raw(server->Port(), "/ws");
    ASSERT_EQ(raw.status(), 101);
    ASSERT_TRUE(raw.Send(ws::kClose, c.body));
    EXPECT_EQ(raw.CloseCode(), c.answer);
  }
}

TEST(WsTransport, CloseFramesAreCheckedByTheClient) {
  for (const CloseCase& c : CloseCases()) {
    SCOPED_TRACE(testing::PrintToString(c.body));
    int fds[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds), 0);
    platform::net::Socket mine(fds[0]);
    tcptest::Peer server(fds[1]);
    const int fd = mine.fd();
    Conn client(std::move(mine), std::make_unique<platform::tls::SocketStream>(fd), "", {}, "ws://pair/");
    std::string frame{static_cast<char>(0x80 | ws::kClose), static_cast<char>(c.body.size())};
    ASSERT_TRUE(server.Send(frame + c.body));
    int type = 0;
    std::string data;
    EXPECT_FALSE(client.ReadMessage(type, data).Ok());
    // The answer: a masked close frame whose first two payload bytes are the code.
    const std::string head = server.ReadN(2);
    ASSERT_EQ(head.size(), 2u);
    EXPECT_EQ(static_cast<uint8_t>(head[0]), 0x80 | ws::kClose);
    const size_t n = static_cast<uint8_t>(head[1]) & 0x7F;
    ASSERT_GE(n, 2u);
    const std::string rest = server.ReadN(4 + n);
    ASSERT_EQ(rest.size(), 4 + n);
    const int answer = ((static_cast<uint8_t>(rest[4]) ^ static_cast<uint8_t>(rest[0])) << 8) |
                       (static_cast<uint8_t>(rest[5]) ^ static_cast<uint8_t>(rest[1]));
    EXPECT_EQ(answer, c.answer);
  }
}

}  // namespace
