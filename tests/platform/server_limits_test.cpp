// The server's limits: request sizes, malformed requests, the read time-out and the number of
// connections served at once.
#include <gtest/gtest.h>
#include <poll.h>

#include <atomic>
#include <thread>

#include "platform/http_peers.h"

namespace {

using namespace platform::http;
using namespace std::chrono_literals;
using plgtest::BaseUrl;
using plgtest::Curl;
using plgtest::RawClient;
using plgtest::StartServer;

TEST(ServerLimits, OversizedAndMalformedRequestsAreRefused) {
  std::atomic<int> calls{0};
  ServerOptions o;
  o.max_header_bytes = 2048;
  o.max_body_bytes = 1024;
  o.handler = [&](ResponseWriter& w, Request&) {
    ++calls;
    w.Write("ok");
  };
  auto server = StartServer(o);
  const std::string big_header = "X-Big: " + std::string(4000, 'h');
  const std::string body(1025, 'b');
  struct Case {
    std::string request;
    std::string status_line;
  };
  const Case cases[] = {
      {"POST / HTTP/1.1\r\nHost: x\r\nContent-Length: 1025\r\n\r\n" + body, "HTTP/1.1 413 Payload Too Large"},
      {"POST / HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n401\r\n" + body + "\r\n0\r\n\r\n",
       "HTTP/1.1 413 Payload Too Large"},
      {"GET / HTTP/1.1\r\nHost: x\r\n" + big_header + "\r\n\r\n",
       "HTTP/1.1 431 Request Header Fields Too Large"},
      {"GET /a b c HTTP/1.1\r\n\r\n", "HTTP/1.1 400 Bad Request"},
      {"GET /bad%zz HTTP/1.1\r\nHost: x\r\n\r\n", "HTTP/1.1 400 Bad Request"},
  };
  for (const Case& c : cases) {
    RawClient client(server->Port());
    ASSERT_TRUE(client.Send(c.request));
    std::string reply;
    EXPECT_TRUE(client.ReadUntilClosed(&reply)) << c.status_line;
    EXPECT_EQ(reply.substr(0, c.status_line.size()), c.status_line) << reply;
    const std::string text = c.status_line.substr(9) + "\n";
    EXPECT_EQ(reply.substr(reply.size() - std::min(reply.size(), text.size())), text);
  }
  EXPECT_EQ(calls.load(), 0);

  // curl sees the same, and a body exactly at the limit passes.
  EXPECT_EQ(
      Curl("-o /dev/null -w '%{http_code}' --data-binary " + std::string(1025, 'c') + " " + BaseUrl(*server))
          .out,
      "413");
  EXPECT_EQ(Curl("-o /dev/null -w '%{http_code}' -H '" + big_header + "' " + BaseUrl(*server)).out, "431");
  EXPECT_EQ(Curl("--data-binary " + std::string(1024, 'c') + " " + BaseUrl(*server)).out, "ok");
}

TEST(ServerLimits, ReadTimeOutClosesIdleAndTricklingClients) {
  std::atomic<int> calls{0};
  ServerOptions o;
  o.read_timeout = 300ms;
  o.handler = [&](ResponseWriter& w, Request&) {
    ++calls;
    w.Write("ok");
  };
  auto server = StartServer(o);

  for (const bool trickle : {false, true}) {
    RawClient client(server->Port());
    ASSERT_TRUE(client.connected());
    const auto start = std::chrono::steady_clock::now();
    if (trickle) {
      // One byte every 50 ms: each read makes progress, but the request never completes in time.
      const std::string request =
          "GET / HTTP/1.1\r\nHost: x\r\nX-Slow: " + std::string(100, 's') + "\r\n\r\n";
      for (const char c : request) {
        if (!client.Send(std::string(1, c))) break;
        std::this_thread::sleep_for(50ms);
        if (std::chrono::steady_clock::now() - start > 3s) break;
      }
    }
    EXPECT_TRUE(client.ReadUntilClosed()) << "trickle=" << trickle;
    const auto elapsed = std::chrono::steady_clock::now() - start;
    EXPECT_GE(elapsed, 250ms) << "trickle=" << trickle;
    EXPECT_LT(elapsed, 2500ms) << "trickle=" << trickle;
  }
  EXPECT_EQ(calls.load(), 0);

  // A request sent in time is still served, and the kept-alive connection then times out idle.
  RawClient client(server->Port());
  ASSERT_TRUE(client.Send("GET / HTTP/1.1\r\nHost: x\r\n\r\n"));
  EXPECT_NE(client.ReadReply().find("\r\n\r\nok"), std::string::npos);
  EXPECT_TRUE(client.ReadUntilClosed());
}

TEST(ServerLimits, WriteTimeOutEndsARequestWhoseClientStopsReading) {
  std::atomic<bool> write_failed{false};
  std::atomic<bool> handler_done{false};
  ServerOptions o;
  o.write_timeout = 300ms;
  o.handler = [&](ResponseWriter& w, Request& r) {
    if (r.path == "/big") {
      // Far more than the socket buffers hold: a client that reads nothing blocks the writes.
      const std::string piece(1024 * 1024, 'x');
      for (int i = 0; i < 256 && !write_failed; ++i) write_failed = !w.Write(piece);
      handler_done = true;
    } else {
      w.Write("ok");
    }
  };
  auto server = StartServer(o);
  RawClient stalled(server->Port());
  const int small_buffer = 4096;
  setsockopt(stalled.fd(), SOL_SOCKET, SO_RCVBUF, &small_buffer, sizeof small_buffer);
  ASSERT_TRUE(stalled.Send("GET /big HTTP/1.1\r\nHost: x\r\n\r\n"));
  const auto start = std::chrono::steady_clock::now();
  while (!handler_done && std::chrono::steady_clock::now() - start < 20s) std::this_thread::sleep_for(20ms);
  EXPECT_TRUE(handler_done.load());
  EXPECT_TRUE(write_failed.load());
  // The stalled connection holds nothing up: others are served, and stopping is prompt.
  EXPECT_EQ(Curl(BaseUrl(*server) + "/small").out, "ok");
  const auto stop_start = std::chrono::steady_clock::now();
  server->Stop();
  EXPECT_LT(std::chrono::steady_clock::now() - stop_start, 5s);
}

// True when fd has something to read (or was closed) within wait.
bool Readable(const RawClient& client, std::chrono::milliseconds wait) {
  pollfd p{client.fd(), POLLIN, 0};
  return ::poll(&p, 1, static_cast<int>(wait.count())) > 0;
}

TEST(ServerLimits, ClientsOverTheConnectionLimitWaitForAFreeSlot) {
  ServerOptions o;
  o.max_connections = 2;
  o.handler = [](ResponseWriter& w, Request& r) { w.Write(r.path); };
  auto server = StartServer(o);
  const std::string request = "GET /p HTTP/1.1\r\nHost: x\r\n\r\n";

  auto first = std::make_unique<RawClient>(server->Port());
  RawClient second(server->Port());
  for (RawClient* c : {first.get(), &second}) {
    ASSERT_TRUE(c->Send(request));
    ASSERT_NE(c->ReadReply(), "");
  }
  RawClient third(server->Port());  // the kernel accepts it into the backlog
  ASSERT_TRUE(third.Send(request));
  EXPECT_FALSE(Readable(third, 300ms));
  first.reset();
  EXPECT_NE(third.ReadReply().find("\r\n\r\n/p"), std::string::npos);
}

}  // namespace
