// The server's limits: request sizes, malformed requests, the read time-out and the number of
// connections served at once.
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/syscall.h>
#include <stdlib.h>
#include <unistd.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/http_peers.h"
#include "support/eventually.h"
#include "support/proc_threads.h"
#include "support/tcp_peers.h"

namespace {

using namespace platform::http;
using namespace std::chrono_literals;
using plgtest::BaseUrl;
using plgtest::Curl;
using plgtest::RawClient;
using plgtest::StartServer;
using testsupport::Eventually;

TEST(ServerLimits, OversizedAndMalformedRequestsAreRefused) {
  // The server caps headers itself; bodies are capped by the handler that reads them, and a
  // body over its reader's cap is answered 413 by the server, whatever the handler wrote.
  std::atomic<int> calls{0};
  ServerOptions o;
  o.max_header_bytes = 2048;
  o.handler = [&](ResponseWriter& w, Request& r) {
    ++calls;
    std::string body;
    const std::string err = ReadBody(r, 1024, body).Text();
    w.Write(err.empty() ? "ok " + std::to_string(body.size()) : "handler saw: " + err);
    if (r.path == "/flush") w.Flush();  // a reply sent at once is replaced all the same
  };
  auto server = StartServer(o);
  const std::string big_header = "X-Big: " + std::string(4000, 'h');
  const std::string body(1025, 'b');
  struct Case {
    std::string request;
    std::string status_line;
    int handler_calls;
  };
  const Case cases[] = {
      {"POST / HTTP/1.1\r\nHost: localhost\r\nContent-Length: 1025\r\n\r\n" + body, "HTTP/1.1 413 Payload Too Large", 1},
      {"POST / HTTP/1.1\r\nHost: localhost\r\nTransfer-Encoding: chunked\r\n\r\n401\r\n" + body + "\r\n0\r\n\r\n",
       "HTTP/1.1 413 Payload Too Large", 1},
      {"POST /flush HTTP/1.1\r\nHost: localhost\r\nContent-Length: 1025\r\n\r\n" + body, "HTTP/1.1 413 Payload Too Large", 1},
      // Declared far larger than it will ever be sent: refused once the cap is passed.
      {"POST / HTTP/1.1\r\nHost: localhost\r\nContent-Length: 99999999999\r\n\r\n" + body,
       "HTTP/1.1 413 Payload Too Large", 1},
      {"GET / HTTP/1.1\r\nHost: localhost\r\n" + big_header + "\r\n\r\n",
       "HTTP/1.1 431 Request Header Fields Too Large", 0},
      // A target that alone outgrows the head is a URI too long, not too many header fields.
      {"GET /" + std::string(4000, 't') + " HTTP/1.1\r\nHost: localhost\r\n\r\n", "HTTP/1.1 414 URI Too Long", 0},
      // A few empty lines before a request line are skipped; a run of them is no request.
      {std::string(9, '\n') + "GET / HTTP/1.1\r\nHost: localhost\r\n\r\n", "HTTP/1.1 400 Bad Request", 0},
      {"GET /a b c HTTP/1.1\r\n\r\n", "HTTP/1.1 400 Bad Request", 0},
      {"GET /bad%zz HTTP/1.1\r\nHost: localhost\r\n\r\n", "HTTP/1.1 400 Bad Request", 0},
      {"POST / HTTP/1.1\r\nHost: localhost\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\n", "", 1},  // closed
  };
  for (const Case& c : cases) {
    calls = 0;
    RawClient client(server->Port());
    ASSERT_TRUE(client.Send(c.request));
    std::string reply;
    EXPECT_TRUE(client.ReadUntilClosed(&reply)) << c.status_line;
    EXPECT_EQ(calls.load(), c.handler_calls) << c.request.substr(0, 60);
    if (c.status_line.empty()) {
      EXPECT_EQ(reply.find("ok"), std::string::npos) << reply;
      continue;
    }
    EXPECT_EQ(reply.substr(0, c.status_line.size()), c.status_line) << reply;
    const std::string text = c.status_line.substr(9) + "\n";
    EXPECT_EQ(reply.substr(reply.size() - std::min(reply.size(), text.size())), text);
  }

  // An empty line before a request line is ignored, the first request's or a later one's on the
  // same connection (a client that ended a body with an extra line break).
  {
    calls = 0;
    RawClient client(server->Port());
    ASSERT_TRUE(client.Send("\r\nPOST / HTTP/1.1\r\nHost: localhost\r\nContent-Length: 2\r\n\r\nab\r\n"
                            "GET / HTTP/1.1\r\nHost: localhost\r\nConnection: close\r\n\r\n"));
    std::string reply;
    EXPECT_TRUE(client.ReadUntilClosed(&reply));
    EXPECT_EQ(calls.load(), 2) << reply;
    EXPECT_NE(reply.find("ok 2"), std::string::npos) << reply;
    EXPECT_NE(reply.find("ok 0"), std::string::npos) << reply;
  }

  // A head of many small fields is refused past the field cap (Host counts as one of them), and
  // one at the cap is served.
  const auto fields = [](int n) {
    std::string head = "GET / HTTP/1.1\r\nHost: localhost\r\n";
    for (int i = 1; i < n; ++i) head += "A" + std::to_string(i) + ":\r\n";
    return head + "\r\n";
  };
  for (const int n : {100, 101, 1000}) {
    calls = 0;
    RawClient client(server->Port());
    ASSERT_TRUE(client.Send(fields(n)));
    const std::string reply = client.ReadReply();
    EXPECT_EQ(reply.substr(0, 12), n <= 100 ? "HTTP/1.1 200" : "HTTP/1.1 431") << n;
    EXPECT_EQ(calls.load(), n <= 100 ? 1 : 0) << n;
  }

  // curl sees the same, and a body exactly at the limit passes.
  EXPECT_EQ(
      Curl("-o /dev/null -w '%{http_code}' --data-binary " + std::string(1025, 'c') + " " + BaseUrl(*server))
          .out,
      "413");
  EXPECT_EQ(Curl("-o /dev/null -w '%{http_code}' -H '" + big_header + "' " + BaseUrl(*server)).out, "431");
  EXPECT_EQ(Curl("--data-binary " + std::string(1024, 'c') + " " + BaseUrl(*server)).out, "ok 1024");
}

TEST(ServerLimits, BodiesAreStreamedAndWhatIsLeftUnreadIsDroppedOrEndsTheConnection) {
  // The handler reads the body in small pieces, holding none of it: a body far larger than any
  // buffer passes through whole.
  ServerOptions o;
  o.handler = [](ResponseWriter& w, Request& r) {
    if (r.path == "/ignore") {
      w.Write("ignored");
      return;
    }
    uint64_t total = 0, sum = 0;
    char buf[1000];
    platform::os::Error err;
    while (size_t n = BodyOf(r).Read(buf, sizeof buf, err)) {
      total += n;
      for (size_t i = 0; i < n; ++i) sum += static_cast<uint8_t>(buf[i]);
    }
    w.Write(err.Ok() ? std::to_string(total) + " " + std::to_string(sum) : err.Text());
  };
  auto server = StartServer(o);
  const size_t big = 48u << 20;
  char path[] = "/tmp/plghost-body-XXXXXX";
  const int fd = ::mkstemp(path);
  ASSERT_GE(fd, 0);
  const std::string block(1 << 20, 'a');
  for (size_t i = 0; i < big / block.size(); ++i) ASSERT_EQ(::write(fd, block.data(), block.size()), ssize_t(block.size()));
  ::close(fd);
  const auto made = Curl("-H 'Expect:' --data-binary @" + std::string(path) + " " + BaseUrl(*server) + "/count");
  ::unlink(path);
  EXPECT_EQ(made.out, std::to_string(big) + " " + std::to_string(uint64_t{big} * 'a'));

  // A short unread body is read past and the connection serves the next request; a long one
  // closes the connection after the reply instead of being read for nothing.
  for (const size_t unread : {size_t{100000}, size_t{2000000}}) {
    RawClient client(server->Port());
    ASSERT_TRUE(client.Send("POST /ignore HTTP/1.1\r\nHost: localhost\r\nContent-Length: " + std::to_string(unread) +
                            "\r\n\r\n"));
    std::thread sender([&] { client.Send(std::string(unread, 'u')); });
    EXPECT_NE(client.ReadReply().find("ignored"), std::string::npos) << unread;
    sender.join();
    ASSERT_TRUE(client.Send("GET /ignore HTTP/1.1\r\nHost: localhost\r\n\r\n") || unread > 1000000);
    const std::string second = client.ReadReply();
    EXPECT_EQ(second.find("ignored") != std::string::npos, unread < 1000000) << unread << ": " << second;
  }

  // "100 Continue" is sent only when the handler reads: a refused body is never asked for.
  for (const char* path : {"/count", "/ignore"}) {
    RawClient client(server->Port());
    ASSERT_TRUE(client.Send(std::string("POST ") + path +
                            " HTTP/1.1\r\nHost: localhost\r\nContent-Length: 3\r\nExpect: 100-continue\r\n\r\n"));
    const bool reads = std::string(path) == "/count";
    if (reads) {
      EXPECT_EQ(client.ReadReply(), "HTTP/1.1 100 Continue\r\n\r\n");
      ASSERT_TRUE(client.Send("abc"));
    }
    const std::string reply = client.ReadReply();
    EXPECT_NE(reply.find(reads ? "3 294" : "ignored"), std::string::npos) << reply;
  }
}

// Sends bytes one every 50 ms until a send fails, that is, until the server has cut the
// connection (the send after its close fails), or all are sent, or a minute has passed (a hang
// guard). The bytes sent. The 50 ms are the trickling peer's pace, not a wait for the server: a
// slower machine only trickles slower, which the server must cut all the same.
size_t TrickleUntilCut(RawClient& client, const std::string& bytes) {
  const auto guard = std::chrono::steady_clock::now() + 60s;
  size_t sent = 0;
  while (sent < bytes.size() && std::chrono::steady_clock::now() < guard && client.Send(bytes.substr(sent, 1))) {
    ++sent;
    std::this_thread::sleep_for(50ms);
  }
  return sent;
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
      // One byte every 50 ms: each read makes progress, but the request, 5 s of trickling,
      // never completes in time: the server cuts it before its last byte.
      const std::string request =
          "GET / HTTP/1.1\r\nHost: localhost\r\nX-Slow: " + std::string(100, 's') + "\r\n\r\n";
      EXPECT_LT(TrickleUntilCut(client, request), request.size());
    }
    EXPECT_TRUE(client.ReadUntilClosed()) << "trickle=" << trickle;
    EXPECT_GE(std::chrono::steady_clock::now() - start, 250ms) << "trickle=" << trickle;
  }
  EXPECT_EQ(calls.load(), 0);

  // A body trickled below the minimum rate is cut after one rate window: the handler's read
  // fails and the connection closes.
  {
    std::atomic<bool> body_failed{false};
    ServerOptions slow;
    slow.body_rate_window = 300ms;
    slow.handler = [&](ResponseWriter& w, Request& r) {
      std::string body;
      const platform::os::Error err = ReadBody(r, 1 << 20, body);
      body_failed = err.Is(platform::os::ErrorKind::kTimeout) && err.Text() == "i/o timeout";
      w.Write("read");
    };
    auto slow_server = StartServer(slow);
    RawClient client(slow_server->Port());
    ASSERT_TRUE(client.Send("POST / HTTP/1.1\r\nHost: localhost\r\nContent-Length: 100000\r\n\r\n"));
    // 20 bytes a second, far below the rate, until the server cuts the body.
    EXPECT_LT(TrickleUntilCut(client, std::string(100000, 'b')), 100000u);
    EXPECT_TRUE(client.ReadUntilClosed());
    EXPECT_TRUE(body_failed.load());
  }

  // A request sent in time is still served, and the kept-alive connection then times out idle.
  RawClient client(server->Port());
  ASSERT_TRUE(client.Send("GET / HTTP/1.1\r\nHost: localhost\r\n\r\n"));
  EXPECT_NE(client.ReadReply().find("\r\n\r\nok"), std::string::npos);
  EXPECT_TRUE(client.ReadUntilClosed());
}

TEST(ServerLimits, AHeaderMustArriveWithinTheHeaderTimeOutAndABodyKeepItsRate) {
  ServerOptions o;
  o.header_timeout = 400ms;  // no read time-out: the header time-out alone bounds the header
  o.min_body_rate = 10'000;
  o.body_rate_window = 300ms;  // 3000 bytes in every 300 ms spent waiting
  o.handler = [](ResponseWriter& w, Request& r) {
    std::string body;
    const std::string err = ReadBody(r, 1 << 20, body).Text();
    w.Write(err.empty() ? std::to_string(body.size()) : err);
  };
  auto server = StartServer(o);

  // A header that never ends, sent a byte every 50 ms, is cut at the header time-out.
  RawClient header(server->Port());
  const auto start = std::chrono::steady_clock::now();
  const std::string endless = std::string("GET / HTTP/1.1\r\nHost: localhost\r\nX-Slow: ") + std::string(200, 's');
  EXPECT_LT(TrickleUntilCut(header, endless), endless.size());
  EXPECT_TRUE(header.ReadUntilClosed());
  EXPECT_GE(std::chrono::steady_clock::now() - start, 350ms);

  struct Case {
    const char* name;
    size_t piece;  // bytes sent every 50 ms (20 pieces), then the rest at once
    std::string reply;
  };
  // 1000 bytes a piece is 20 kB/s, twice the rate, over five windows; a burst that then stalls
  // has its first window's bytes, but the next window gets none.
  for (const Case& c : {Case{"steady", 1000, "20000"}, Case{"stalls", 0, "i/o timeout"}}) {
    RawClient client(server->Port());
    ASSERT_TRUE(client.Send("POST / HTTP/1.1\r\nHost: localhost\r\nContent-Length: 20000\r\n\r\n"));
    if (c.piece == 0) {
      ASSERT_TRUE(client.Send(std::string(5000, 'b')));
    }
    for (int i = 0; i < 20 && c.piece > 0; ++i) {
      ASSERT_TRUE(client.Send(std::string(c.piece, 'b')));
      std::this_thread::sleep_for(50ms);  // the sender's pace, twice the minimum rate
    }
    EXPECT_NE(client.ReadReply().find("\r\n\r\n" + c.reply), std::string::npos) << c.name;
  }
}

TEST(ServerLimits, APeerGetsItsShareOfTheSlotsAndTheOperatorsAddressTheReserve) {
  ServerOptions o;
  o.max_connections = 4;
  o.max_per_peer = 2;
  o.loopback_reserve = 1;
  o.handler = [](ResponseWriter& w, Request& r) { w.Write(r.path); };
  auto server = StartServer(o);
  const std::string request = "GET /p HTTP/1.1\r\nHost: localhost\r\n\r\n";
  const auto served = [&](RawClient& c) {
    return c.Send(request) && c.ReadReply().find("\r\n\r\n/p") != std::string::npos;
  };

  // Two connections of 127.0.0.2 hold its share (kept alive); its third is refused at once.
  std::vector<std::unique_ptr<RawClient>> held;
  for (const char* peer : {"127.0.0.2", "127.0.0.2"}) {
    held.push_back(std::make_unique<RawClient>(server->Port(), peer));
    ASSERT_TRUE(served(*held.back()));
  }
  RawClient over(server->Port(), "127.0.0.2");
  std::string refused;
  EXPECT_TRUE(over.ReadUntilClosed(&refused));
  EXPECT_EQ(refused.rfind("HTTP/1.1 503 Service Unavailable\r\n", 0), 0u) << refused;

  // Another peer fills the general slots: another loopback address is refused, and a peer at its
  // share gets no reserve place either, while the operator's address gets the reserve slot.
  for (const char* peer : {"127.0.0.3", "127.0.0.3"}) {
    held.push_back(std::make_unique<RawClient>(server->Port(), peer));
    ASSERT_TRUE(served(*held.back()));
  }
  for (const char* peer : {"127.0.0.4", "127.0.0.2"}) {
    RawClient other(server->Port(), peer);
    std::string answer;
    EXPECT_TRUE(other.ReadUntilClosed(&answer)) << peer;
    EXPECT_EQ(answer.rfind("HTTP/1.1 503 Service Unavailable\r\n", 0), 0u) << peer << answer;
  }
  RawClient reserve(server->Port(), "127.0.0.1");
  EXPECT_TRUE(served(reserve));

  // With the reserve taken too, a new client waits in the backlog until a slot frees.
  RawClient waiting(server->Port(), "127.0.0.5");
  ASSERT_TRUE(waiting.Send(request));
  pollfd p{waiting.fd(), POLLIN, 0};
  EXPECT_EQ(::poll(&p, 1, 300), 0);
  held.front().reset();
  EXPECT_NE(waiting.ReadReply().find("\r\n\r\n/p"), std::string::npos);
}

TEST(ServerLimits, ATransferEncodingThatDoesNotEndInChunkedIsRefusedBeforeAnyHandler) {
  std::atomic<int> calls{0};
  ServerOptions o;
  o.handler = [&](ResponseWriter& w, Request& r) {
    ++calls;
    std::string body;
    ReadBody(r, 1 << 20, body);
    w.Write(r.path + ":" + body);
  };
  auto server = StartServer(o);
  // What follows the header would be read as a second request if the first one's body were
  // taken as empty.
  const std::string smuggled = "GET /smuggled HTTP/1.1\r\nHost: localhost\r\n\r\n";
  struct Case {
    const char* fields;
    const char* status;
  };
  for (const Case& c : {
           Case{"Transfer-Encoding: gzip\r\n", "400 Bad Request"},
           Case{"Transfer-Encoding: chunked, identity\r\n", "400 Bad Request"},
           Case{"Transfer-Encoding: xchunked\r\nContent-Length: 0\r\n", "400 Bad Request"},
           Case{"Transfer-Encoding: chunked\r\nTransfer-Encoding: identity\r\n", "400 Bad Request"},
           Case{"Transfer-Encoding: chunked, chunked\r\n", "400 Bad Request"},
           Case{"Transfer-Encoding: ,\r\n", "400 Bad Request"},
           Case{"Transfer-Encoding: gzip, chunked\r\n", "501 Not Implemented"},
       }) {
    RawClient client(server->Port());
    ASSERT_TRUE(client.Send(std::string("POST /first HTTP/1.1\r\nHost: localhost\r\n") + c.fields + "\r\n" + smuggled));
    std::string all;
    EXPECT_TRUE(client.ReadUntilClosed(&all)) << c.fields;
    EXPECT_EQ(all.rfind(std::string("HTTP/1.1 ") + c.status + "\r\n", 0), 0u) << c.fields << all;
    EXPECT_EQ(all.find("smuggled"), std::string::npos) << c.fields;
  }
  EXPECT_EQ(calls.load(), 0);

  // A final "chunked", in any case and spacing, is read as the body.
  RawClient client(server->Port());
  ASSERT_TRUE(client.Send("POST /first HTTP/1.1\r\nHost: localhost\r\nTransfer-Encoding:  Chunked \r\n\r\n"
                          "3\r\nabc\r\n0\r\n\r\n" + smuggled));
  EXPECT_NE(client.ReadReply().find("\r\n\r\n/first:abc"), std::string::npos);
  EXPECT_NE(client.ReadReply().find("\r\n\r\n/smuggled:"), std::string::npos);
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
  ASSERT_TRUE(stalled.Send("GET /big HTTP/1.1\r\nHost: localhost\r\n\r\n"));
  EXPECT_TRUE(Eventually([&] { return handler_done.load(); }));
  EXPECT_TRUE(write_failed.load());
  // The stalled connection holds nothing up: others are served, and stopping is prompt.
  EXPECT_EQ(Curl(BaseUrl(*server) + "/small").out, "ok");
  const auto stop_start = std::chrono::steady_clock::now();
  server->Stop();
  EXPECT_LT(std::chrono::steady_clock::now() - stop_start, 5s);
}

// Reads what arrives on client for span, taking piece bytes every pause; the bytes read.
size_t ReadSteadily(RawClient& client, size_t piece, std::chrono::milliseconds pause,
                    std::chrono::milliseconds span) {
  std::string buf(piece, '\0');
  size_t total = 0;
  const auto end = std::chrono::steady_clock::now() + span;
  while (std::chrono::steady_clock::now() < end) {
    const ssize_t n = ::recv(client.fd(), buf.data(), buf.size(), 0);
    if (n <= 0) break;
    total += static_cast<size_t>(n);
    std::this_thread::sleep_for(pause);  // the reader's pace
  }
  return total;
}

TEST(ServerLimits, AReplyMustBeTakenAtTheMinimumRate) {
  // 15 000 bytes in every 1.5 s spent waiting to write. The replies are far larger than the
  // socket buffers, so a client's reading pace decides how long each write waits.
  constexpr size_t kReply = 64u << 20;
  std::atomic<int> writes_failed{0};
  std::atomic<int> calls{0};
  std::atomic<int> running{0};  // handlers that have not returned yet
  ServerOptions o;
  o.min_reply_rate = 10'000;
  o.reply_rate_window = 1500ms;
  o.handler = [&](ResponseWriter& w, Request& r) {
    ++running;
    struct Returned {
      std::atomic<int>& running;
      ~Returned() { --running; }
    } returned{running};
    ++calls;
    if (r.path != "/big") {
      w.Write(std::string(1000, 's'));  // 20 000 of them fill any socket buffers
      return;
    }
    const std::string piece(64 * 1024, 'x');
    for (size_t sent = 0; sent < kReply; sent += piece.size()) {
      if (!w.Write(piece)) {
        ++writes_failed;
        return;
      }
    }
  };
  auto server = StartServer(o);

  // A reader taking 8 KiB every 40 ms (a dozen times the rate) keeps its reply going window
  // after window.
  {
    RawClient steady(server->Port());
    ASSERT_TRUE(steady.Send("GET /big HTTP/1.1\r\nHost: localhost\r\n\r\n"));
    const size_t got = ReadSteadily(steady, 8 * 1024, 40ms, 4500ms);
    EXPECT_EQ(writes_failed.load(), 0) << got;
    EXPECT_GT(got, 200'000u);
  }
  // Its handler fails a write once the reader has gone, and is counted before the next case.
  ASSERT_TRUE(Eventually([&] { return running == 0; }));
  EXPECT_EQ(writes_failed.load(), 1);

  // A client that stops reading is cut after one window of stalled writes, whether it asked
  // for one large reply or pipelined many small ones; neither holds the server up, and the
  // requests the buffers could not take are never served.
  struct Case {
    const char* name;
    std::string requests;
    int writes_failed;
  };
  std::string pipelined;
  for (int i = 0; i < 20'000; ++i) pipelined += "GET /small HTTP/1.1\r\nHost: localhost\r\n\r\n";
  for (const Case& c : {Case{"large reply", "GET /big HTTP/1.1\r\nHost: localhost\r\n\r\n", 1},
                        Case{"pipelined", pipelined, 0}}) {
    writes_failed = 0;
    calls = 0;
    RawClient stalled(server->Port());
    std::thread sender([&] { stalled.Send(c.requests); });
    const auto start = std::chrono::steady_clock::now();
    // The cut resets the connection, whatever the buffers still hold.
    pollfd p{stalled.fd(), POLLRDHUP, 0};
    bool closed = false;
    while (!closed && std::chrono::steady_clock::now() - start < 20s) closed = ::poll(&p, 1, 100) > 0;
    EXPECT_TRUE(closed) << c.name;
    EXPECT_LT(std::chrono::steady_clock::now() - start, 10s) << c.name;
    ::shutdown(stalled.fd(), SHUT_RDWR);
    sender.join();
    // The cut is seen before the handler that was cut has counted its failed write.
    ASSERT_TRUE(Eventually([&] { return running == 0; })) << c.name;
    EXPECT_EQ(writes_failed.load(), c.writes_failed) << c.name;
    EXPECT_LT(calls.load(), 20'000) << c.name;
    EXPECT_EQ(Curl(BaseUrl(*server) + "/small").out, std::string(1000, 's')) << c.name;
  }
}

// True when fd has something to read (or was closed) within wait.
bool Readable(const RawClient& client, std::chrono::milliseconds wait) {
  pollfd p{client.fd(), POLLIN, 0};
  return ::poll(&p, 1, static_cast<int>(wait.count())) > 0;
}

TEST(ServerLimits, ClientsOverTheConnectionLimitWaitForAFreeSlot) {
  ServerOptions o;
  o.max_connections = 2;
  o.loopback_reserve = 0;
  o.handler = [](ResponseWriter& w, Request& r) { w.Write(r.path); };
  auto server = StartServer(o);
  const std::string request = "GET /p HTTP/1.1\r\nHost: localhost\r\n\r\n";

  auto first = std::make_unique<RawClient>(server->Port());
  RawClient second(server->Port());
  for (RawClient* c : {first.get(), &second}) {
    ASSERT_TRUE(c->Send(request));
    ASSERT_NE(c->ReadReply(), "");
  }
  RawClient third(server->Port());  // the kernel accepts it into the backlog
  ASSERT_TRUE(third.Send(request));
  // The server's accept loop is blocked in its wait for a slot (a futex; a loop that went on
  // would block in accept) while third waits in the listener's queue: it has not been taken.
  EXPECT_TRUE(Eventually([&] {
    return testsupport::ThreadsNamedInCall("http-accept", {SYS_futex}) == 1 &&
           tcptest::AcceptQueue(server->Port()) == 1;
  }));
  EXPECT_FALSE(Readable(third, 0ms));
  first.reset();
  EXPECT_NE(third.ReadReply().find("\r\n\r\n/p"), std::string::npos);
}

TEST(ServerLimits, ConnectionsTakenOverByAHandlerLeaveTheSlotCount) {
  ServerOptions o;
  o.max_connections = 2;
  std::atomic<int> held{0};
  std::atomic<bool> release{false};
  o.handler = [&](ResponseWriter& w, Request& r) {
    if (r.path != "/hold") {
      w.Write("ok");
      return;
    }
    HijackedConn conn;
    if (!w.Hijack(conn)) return;
    ++held;
    EXPECT_TRUE(Eventually([&] { return release.load(); }));  // holds the connection until released
  };
  auto server = StartServer(o);
  // Four taken-over connections, twice the slots: plain requests are still served.
  std::vector<std::unique_ptr<RawClient>> holders;
  for (int i = 0; i < 4; ++i) {
    holders.push_back(std::make_unique<RawClient>(server->Port()));
    ASSERT_TRUE(holders.back()->Send("GET /hold HTTP/1.1\r\nHost: localhost\r\n\r\n"));
  }
  EXPECT_TRUE(Eventually([&] { return held == 4; }));
  EXPECT_EQ(Curl(BaseUrl(*server) + "/plain").out, "ok");
  release = true;
}

}  // namespace
