#include "http/outgoing_http.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>

#include "support/http_stub.h"
#include "support/tcp_peers.h"

namespace {

using testsupport::HttpStub;
using testsupport::StubReply;

struct EnvelopeCase {
  const char* name;
  StubReply reply;
  bool has_value;
  const char* error;  // nullptr for none; "*" for any error
};

std::string TooManyValues() {
  std::string doc = R"({"note":[)";
  for (size_t i = 0; i < PrjHttpClt::kMaxReplyValues; ++i) doc += "0,";
  return doc + "0]}";
}

TEST(GetUrlAsJSON, TheStatusAndTheEnvelopeDecide) {
  const EnvelopeCase cases[] = {
      {"refused 503, body unread", {503, R"({"code":0})"}, false, "503 Service Unavailable"},
      {"refused 404", {404, R"({"code":0})"}, false, "404 Not Found"},
      {"500 with a good envelope", {500, R"({"code":0,"x":1})"}, true, nullptr},
      {"error envelope", {200, R"({"code":-1,"msg":"busy"})"}, true, "busy"},
      {"error envelope without msg", {200, R"({"code":-1})"}, true, ""},
      {"empty body", {200, ""}, false, "*"},
      {"not JSON", {200, "<html>", "text/html"}, false, "*"},
      // A reply under the size cap whose tree would take some 100 bytes a value.
      {"too many values", {200, TooManyValues()}, false, "reply holds more than 262144 JSON values"},
  };
  for (const EnvelopeCase& c : cases) {
    SCOPED_TRACE(c.name);
    HttpStub stub;
    stub.Script({c.reply});
    auto [value, err] = PrjHttpClt::GetUrlAsJSON(stub.Url("/cmd?id=1"), platform::net::PeerScope::kAny);
    EXPECT_EQ(static_cast<bool>(value), c.has_value);
    if (c.error == nullptr) {
      EXPECT_TRUE(err.Ok()) << err.Text();
    } else if (std::string(c.error) == "*") {
      EXPECT_FALSE(err.Ok());
    } else {
      ASSERT_FALSE(err.Ok());
      EXPECT_EQ(err.Text(), c.error);
    }
    ASSERT_EQ(stub.Count(), 1u);
    EXPECT_EQ(stub.Got()[0].method, "GET");
    EXPECT_EQ(stub.Got()[0].target, "/cmd?id=1");
  }
}

// The status text is the server's own reason phrase, and the request is a plain GET on the wire.
TEST(GetUrlAsJSON, StatusTextKeepsTheReasonPhraseAsSent) {
  tcptest::Listener listener;
  std::string request;
  std::thread server([&] {
    tcptest::Peer peer(listener.Accept());
    while (request.find("\r\n\r\n") == std::string::npos) {
      const std::string more = peer.ReadN(1);
      if (more.empty()) break;
      request += more;
    }
    peer.Send("HTTP/1.1 503 Busy Right Now\r\nContent-Length: 2\r\nConnection: close\r\n\r\n{}");
  });
  auto [value, err] =
      PrjHttpClt::GetUrlAsJSON("http://" + listener.addr() + "/poll", platform::net::PeerScope::kAny);
  server.join();
  EXPECT_FALSE(value);
  EXPECT_EQ(err.Text(), "503 Busy Right Now");
  EXPECT_EQ(request.rfind("GET /poll HTTP/1.1\r\n", 0), 0u) << request;
  EXPECT_NE(request.find("Host: " + listener.addr() + "\r\n"), std::string::npos) << request;
}

TEST(PostRawBuf, OnlyStatus200IsSuccess) {
  HttpStub stub;
  stub.Script({{200, "ok-body", "text/plain"}, {204, ""}});
  auto [body, err] =
      PrjHttpClt::PostRawBuf(stub.Url("/log"), platform::net::PeerScope::kAny, "a,b\r\n", "application/text");
  EXPECT_TRUE(err.Ok()) << err.Text();
  EXPECT_EQ(body, "ok-body");
  auto [none, refused] =
      PrjHttpClt::PostRawBuf(stub.Url("/log"), platform::net::PeerScope::kAny, "x", "application/text");
  EXPECT_EQ(none, "");
  EXPECT_EQ(refused.Text(), "204 No Content");
  const auto got = stub.Got();
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0].method, "POST");
  EXPECT_EQ(got[0].target, "/log");
  EXPECT_EQ(got[0].content_type, "application/text");
  EXPECT_EQ(got[0].body, "a,b\r\n");
}

TEST(PrjHttpClt, TransportFailuresAreErrorsWithoutValue) {
  const uint16_t closed = tcptest::FreePort();
  const std::string url = "http://127.0.0.1:" + std::to_string(closed) + "/x";
  auto [value, err] = PrjHttpClt::GetUrlAsJSON(url, platform::net::PeerScope::kAny);
  EXPECT_FALSE(value);
  EXPECT_NE(err.Text().find(url), std::string::npos) << err.Text();

  // Over https just the same.
  auto [secure, refused] = PrjHttpClt::GetUrlAsJSON("https://127.0.0.1:" + std::to_string(closed) + "/x",
                                                    platform::net::PeerScope::kAny);
  EXPECT_FALSE(secure);
  EXPECT_FALSE(refused.Ok());
  auto [bytes, postErr] =
      PrjHttpClt::PostRawBuf(url, platform::net::PeerScope::kAny, "x", "application/json");
  EXPECT_EQ(bytes, "");
  EXPECT_FALSE(postErr.Ok());
}

}  // namespace
