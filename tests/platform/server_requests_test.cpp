// The server against curl: requests, bodies, keep-alive, the default router and reply framing.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <fstream>
#include <mutex>
#include <set>

#include "platform/http/serve_mux.h"
#include "platform/http_peers.h"

namespace {

using namespace platform::http;
using plgtest::BaseUrl;
using plgtest::Curl;
using plgtest::StartServer;

// Answers with what the server made of the request, then the body as received.
void EchoRequest(ResponseWriter& w, Request& r) {
  w.Header().Set("Content-Type", "text/plain");
  w.Write(r.method + " " + r.path + " id=" + r.query.Get("id") + " x=" + r.headers.Get("X-Test") +
          " len=" + std::to_string(r.content_length) +
          " from=" + r.remote_addr.substr(0, r.remote_addr.find(':')) + "\n");
  std::string body;
  if (const platform::os::Error err = ReadBody(r, 64 * 1024 * 1024, body))
    body = "read failed: " + err.Text();
  w.Write(body);
}

ServerOptions EchoOptions() {
  ServerOptions o;
  o.handler = EchoRequest;
  return o;
}

// A file of n bytes that differ along the way, removed at the end of the test.
class TempFile {
 public:
  explicit TempFile(size_t n) {
    char name[] = "/tmp/plg-http-test-XXXXXX";
    const int fd = mkstemp(name);
    ::close(fd);
    path_ = name;
    for (size_t i = 0; i < n; ++i) content_.push_back(static_cast<char>('a' + (i * 7 + i / 26) % 26));
    std::ofstream(path_, std::ios::binary) << content_;
  }
  ~TempFile() { ::unlink(path_.c_str()); }
  const std::string& path() const { return path_; }
  const std::string& content() const { return content_; }

 private:
  std::string path_;
  std::string content_;
};

TEST(ServerRequests, GetWithQueryAndHeaders) {
  auto server = StartServer(EchoOptions());
  const auto r = Curl("-H 'X-Test: yes' '" + BaseUrl(*server) + "/plug/tcp%201/status?id=a+b%26c&id=2'");
  ASSERT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.out, "GET /plug/tcp 1/status id=a b&c x=yes len=0 from=127.0.0.1\n");
}

// Methods are case-sensitive: a method the server does not know is not served as one it knows.
TEST(ServerRequests, UnknownMethodsAreNotImplemented) {
  auto server = StartServer(EchoOptions());
  for (const char* method : {"get", "Post", "FETCH"}) {
    const auto r = Curl("-o /dev/null -w '%{http_code}' -X " + std::string(method) + " " + BaseUrl(*server) + "/a");
    EXPECT_EQ(r.out, "501") << method;
  }
  EXPECT_NE(Curl("-X GET " + BaseUrl(*server) + "/a").out.find("GET /a"), std::string::npos);
}

TEST(ServerRequests, PostBodiesSmallAndLarge) {
  auto server = StartServer(EchoOptions());
  const auto small = Curl("--data-binary 'k=v&中' " + BaseUrl(*server) + "/sys/cmd");
  ASSERT_EQ(small.exit_code, 0);
  EXPECT_EQ(small.out, "POST /sys/cmd id= x= len=7 from=127.0.0.1\nk=v&中");

  // Large enough for curl to ask "Expect: 100-continue" and for the echo to be streamed.
  const TempFile file(300 * 1024);
  const auto large = Curl("--data-binary @" + file.path() + " " + BaseUrl(*server) + "/up");
  ASSERT_EQ(large.exit_code, 0);
  EXPECT_EQ(large.out, "POST /up id= x= len=307200 from=127.0.0.1\n" + file.content());

  const auto chunked =
      Curl("-H 'Transfer-Encoding: chunked' --data-binary @" + file.path() + " " + BaseUrl(*server) + "/up");
  ASSERT_EQ(chunked.exit_code, 0);
  EXPECT_EQ(chunked.out, "POST /up id= x= len=-1 from=127.0.0.1\n" + file.content());
}

TEST(ServerRequests, KeepAliveServesTwoRequestsOnOneConnection) {
  std::mutex mu;
  std::set<std::string> peers;
  ServerOptions o;
  o.handler = [&](ResponseWriter& w, Request& r) {
    {
      std::lock_guard lock(mu);
      peers.insert(r.remote_addr);
    }
    w.Write(r.path);
  };
  auto server = StartServer(o);
  const auto r = Curl("-w ' %{num_connects}\\n' " + BaseUrl(*server) + "/one " + BaseUrl(*server) + "/two");
  ASSERT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.out, "/one 1\n/two 0\n");
  std::lock_guard lock(mu);
  EXPECT_EQ(peers.size(), 1u);
}

TEST(ServerRequests, DefaultRouterServesRegisteredRoutesAnd404) {
  // The router is process-wide and never forgets a route: a repeated run finds it taken.
  // It only reads: a strict route would want a GET to show it is no cross-site request.
  DefaultServeMux().Handle("/platform-test/",
                           [](ResponseWriter& w, Request& r) { w.Write("tree " + r.path); }, RouteClass::kReadOnly);
  auto server = StartServer({});
  const auto hit = Curl(BaseUrl(*server) + "/platform-test/x");
  EXPECT_EQ(hit.out, "tree /platform-test/x");
  const auto miss = Curl("-i " + BaseUrl(*server) + "/nothing-here");
  EXPECT_NE(miss.out.find("HTTP/1.1 404 Not Found\r\n"), std::string::npos) << miss.out;
  EXPECT_NE(miss.out.find("Content-Type: text/plain; charset=utf-8\r\n"), std::string::npos);
  EXPECT_NE(miss.out.find("X-Content-Type-Options: nosniff\r\n"), std::string::npos);
  EXPECT_NE(miss.out.find("Content-Length: 19\r\n"), std::string::npos);
  EXPECT_EQ(miss.out.substr(miss.out.size() - 19), "404 page not found\n");
}

TEST(ServerRequests, RequestTextInReplyHeadersCannotAddFields) {
  ServerOptions o;
  o.handler = [](ResponseWriter& w, Request& r) {
    w.Header().Set("X-Echo", r.query.Get("v"));
    w.Header().Set("Bad Name", "x");
    w.Write("body");
  };
  auto server = StartServer(o);
  const auto r = Curl("-i '" + BaseUrl(*server) + "/?v=a%0D%0ASet-Cookie:+x=1%0D%0A%0D%0Aevil'");
  ASSERT_EQ(r.exit_code, 0);
  EXPECT_NE(r.out.find("X-Echo: a  Set-Cookie: x=1    evil\r\n"), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("\r\nSet-Cookie"), std::string::npos);
  EXPECT_EQ(r.out.find("Bad Name"), std::string::npos);
  EXPECT_EQ(r.out.substr(r.out.size() - 8), "\r\n\r\nbody");
}

TEST(ServerRequests, RepliesAreFramedForEveryWayOfWriting) {
  const std::string big(100 * 1024, 'z');
  ServerOptions o;
  o.handler = [&](ResponseWriter& w, Request& r) {
    if (r.path == "/declared") w.Header().Set("Content-Length", std::to_string(big.size()));
    if (r.path == "/short") w.Header().Set("Content-Length", std::to_string(big.size() + 1));
    if (r.path == "/nocontent") {
      w.WriteHeader(204);
      return;
    }
    for (size_t at = 0; at < big.size(); at += 10 * 1024)
      w.Write(std::string_view(big).substr(at, 10 * 1024));
  };
  auto server = StartServer(o);
  const std::string base = BaseUrl(*server);
  struct Case {
    std::string args;
    int exit_code;
    std::string header;  // a header line the reply must carry
  };
  const Case cases[] = {
      {"-i " + base + "/chunked", 0, "Transfer-Encoding: chunked\r\n"},
      {"-i -0 " + base + "/close-delimited", 0, "HTTP/1.0 200 OK\r\n"},
      {"-i " + base + "/declared", 0, "Content-Length: 102400\r\n"},
      {"-i " + base + "/short", 18, "Content-Length: 102401\r\n"},  // curl: transfer closed early
      {"-i " + base + "/nocontent", 0, "HTTP/1.1 204 No Content\r\n"},
      {"-I " + base + "/head", 0, "Transfer-Encoding: chunked\r\n"},
  };
  for (const Case& c : cases) {
    const auto r = Curl(c.args);
    EXPECT_EQ(r.exit_code, c.exit_code) << c.args;
    EXPECT_NE(r.out.find(c.header), std::string::npos) << c.args << "\n" << r.out.substr(0, 300);
    const bool full_body = c.exit_code == 0 && c.args.find("/nocontent") == std::string::npos &&
                           c.args.find("-I") == std::string::npos;
    if (full_body) {
      EXPECT_EQ(r.out.substr(r.out.find("\r\n\r\n") + 4), big) << c.args;
    }
  }
}

}  // namespace
