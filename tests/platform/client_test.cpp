// The client against our server on 127.0.0.1: requests, size cap, time-outs and bad URLs.
#include "platform/http/client.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "platform/http_peers.h"
#include "platform/net/socket.h"

namespace {

using namespace platform::http;
using namespace std::chrono_literals;
using platform::os::Error;
using platform::os::ErrorKind;
using plgtest::BaseUrl;
using plgtest::StartServer;

TEST(Client, GetAndPost) {
  ServerOptions o;
  o.handler = [](ResponseWriter& w, Request& r) {
    w.Header().Set("X-Seen", r.method + " " + r.path + " q=" + r.query.Get("q") +
                                 " t=" + r.headers.Get("Content-Type") + " a=" + r.headers.Get("X-A"));
    if (r.path == "/missing") w.WriteHeader(404);
    std::string body;
    (void)ReadBody(r, 1024 * 1024, body);
    w.Write(body);
  };
  auto server = StartServer(o);
  const Client client;
  ClientReply reply;
  Headers extra;
  extra.Set("X-A", "1");

  ASSERT_TRUE(client.Get(BaseUrl(*server) + "/a b?q=x%20y", reply, extra).Ok());
  EXPECT_EQ(reply.status, 200);
  EXPECT_EQ(reply.headers.Get("x-seen"), "GET /a b q=x y t= a=1");
  EXPECT_EQ(reply.body, "");

  const std::string json = R"({"list":[1,2]})";
  ASSERT_TRUE(client.Post(BaseUrl(*server) + "/post", "application/json", json, reply).Ok());
  EXPECT_EQ(reply.headers.Get("X-Seen"), "POST /post q= t=application/json a=");
  EXPECT_EQ(reply.body, json);
  EXPECT_EQ(reply.headers.Get("Content-Length"), std::to_string(json.size()));

  ASSERT_TRUE(client.Get(BaseUrl(*server) + "/missing", reply).Ok());  // a status is not an error
  EXPECT_EQ(reply.status, 404);
}

TEST(Client, RepliesOverTheCapAreRefused) {
  ServerOptions o;
  o.handler = [](ResponseWriter& w, Request& r) {
    const size_t n = std::stoul(r.query.Get("n"));
    for (size_t i = 0; i < n; i += 1000) w.Write(std::string(1000, 'r'));
  };
  auto server = StartServer(o);
  const Client client(ClientOptions{.max_reply_bytes = 5000});
  ClientReply reply;
  EXPECT_TRUE(client.Get(BaseUrl(*server) + "/?n=5000", reply).Ok());
  EXPECT_EQ(reply.body.size(), 5000u);
  for (const char* n : {"6000", "200000"}) {  // sent with a length, and streamed
    const std::string url = BaseUrl(*server) + "/?n=" + n;
    const Error error = client.Get(url, reply);
    EXPECT_EQ(error.Text(), "GET \"" + url + "\": reply larger than 5000 bytes");
    EXPECT_TRUE(error.Is(ErrorKind::kOutOfRange)) << n;
    EXPECT_EQ(reply.status, 200) << "the status line came before the body";
  }
}

// Framing lines the parser keeps until they end (a chunk's size and extensions, the trailer):
// a peer that never ends one must not make the client read and hold without bound.
TEST(Client, AChunkLineThatNeverEndsIsCutAtABoundedSize) {
  constexpr size_t kOffered = 64u << 20;
  for (const std::string head : {"1;", "0000", "1   ", "0\r\nX-T: "}) {
    platform::net::Socket listener;
    ASSERT_TRUE(platform::net::Listen("127.0.0.1:0", listener).Ok());
    const std::string url =
        "http://127.0.0.1:" + std::to_string(platform::net::LocalPort(listener.fd())) + "/x";
    std::atomic<size_t> sent{0};
    std::thread server([&] {
      platform::net::Socket conn;
      std::string remote;
      platform::os::Error error;
      while (platform::net::Accept(listener, conn, remote, error) == platform::net::AcceptStatus::kRetry) {
      }
      const std::string start = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n" + head;
      (void)!::send(conn.fd(), start.data(), start.size(), MSG_NOSIGNAL);
      const std::string fill(64 * 1024, head[0] == '0' && head.size() == 4 ? '0'
                                        : head == "1   "                   ? ' '
                                                                           : 'a');
      while (sent < kOffered) {
        if (platform::net::WaitReady(conn.fd(), POLLOUT, platform::net::DeadlineAfter(10s)) != 1) break;
        const ssize_t n = ::send(conn.fd(), fill.data(), fill.size(), MSG_NOSIGNAL);
        if (n <= 0) break;
        sent += static_cast<size_t>(n);
      }
    });
    ClientReply reply;
    const Error error = Client().Get(url, reply);
    EXPECT_EQ(error.Text().rfind("GET \"" + url + "\": read: ", 0), 0u) << head << ": " << error.Text();
    EXPECT_TRUE(error.Is(ErrorKind::kOutOfRange)) << head << ": " << error.Text();
    server.join();
    EXPECT_LT(sent.load(), kOffered / 4) << head << ": the client stopped reading";
  }
}

TEST(Client, ABodyCutShortKeepsTheStatusLineAndHeaders) {
  ServerOptions o;
  o.handler = [](ResponseWriter& w, Request&) {
    w.Header().Set("Content-Length", "100");
    w.Header().Set("X-Seen", "yes");
    w.Write("{\"code\":0,");
    w.Flush();  // sent with the promised length; the connection then ends short of it
  };
  auto server = StartServer(o);
  const Client client;
  ClientReply reply;
  const std::string url = BaseUrl(*server) + "/cut";
  const Error error = client.Post(url, "application/json", "{}", reply);
  EXPECT_EQ(error.Text().rfind("POST \"" + url + "\": read: ", 0), 0u) << error.Text();
  EXPECT_TRUE(error.Is(ErrorKind::kEndOfStream)) << error.Text();
  EXPECT_EQ(reply.status, 200);
  EXPECT_EQ(reply.headers.Get("X-Seen"), "yes");
}

TEST(Client, TimesOutOnASilentServer) {
  std::mutex mu;
  std::condition_variable cv;
  bool release = false;
  ServerOptions o;
  // The handler answers only once the client has given up (or after a hang guard), so a
  // client that waited past its time-out would get "late" instead of the time-out.
  o.handler = [&](ResponseWriter& w, Request&) {
    std::unique_lock lock(mu);
    cv.wait_for(lock, 60s, [&] { return release; });
    w.Write("late");
  };
  auto server = StartServer(o);
  const Client client(ClientOptions{.timeout = 300ms});
  ClientReply reply;
  const std::string url = BaseUrl(*server) + "/slow";
  const Error error = client.Get(url, reply);
  EXPECT_EQ(error.Text(), "GET \"" + url + "\": read: i/o timeout");
  EXPECT_TRUE(error.Is(ErrorKind::kTimeout));
  EXPECT_EQ(reply.status, 0) << "no status line came";
  {
    std::lock_guard lock(mu);
    release = true;
  }
  cv.notify_all();
}

// Each failure before a reply names the request and tells its kind: a closed port is the
// connect's refusal, a URL or a header that cannot be sent is invalid input.
TEST(Client, ConnectAndInputFailures) {
  uint16_t closed_port = 0;
  {
    auto server = StartServer({});
    closed_port = server->Port();
  }
  const std::string refused = "http://127.0.0.1:" + std::to_string(closed_port) + "/";
  Headers injected;
  injected.Set("X-Token", "a\r\nX-Admin: 1");
  struct Case {
    std::string method, url;
    Headers headers;
    std::string want;
    ErrorKind kind;
  };
  const Case cases[] = {
      {"GET", refused, {},
       "GET \"" + refused + "\": dial tcp 127.0.0.1:" + std::to_string(closed_port) + ": connect: Connection refused",
       ErrorKind::kRefused},
      {"POST", "127.0.0.1/x", {},
       "POST \"127.0.0.1/x\": url \"127.0.0.1/x\": only http:// and https:// URLs are supported",
       ErrorKind::kInvalidInput},
      {"GET", "http://h\r\nX: 1/", {}, "GET \"http://h\r\nX: 1/\": url \"http://h\r\nX: 1/\": invalid host",
       ErrorKind::kInvalidInput},
      {"GET", refused, injected, "GET \"" + refused + "\": invalid header field X-Token", ErrorKind::kInvalidInput},
  };
  for (const Case& c : cases) {
    ClientReply reply;
    const Error error = Client().Do(c.method, c.url, c.headers, c.method == "POST" ? "b" : "", reply);
    EXPECT_EQ(error.Text(), c.want);
    EXPECT_TRUE(error.Is(c.kind)) << c.want;
    EXPECT_EQ(reply.status, 0) << c.want;
  }
}

}  // namespace
