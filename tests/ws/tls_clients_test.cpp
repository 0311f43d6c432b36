// The topic client and the outgoing HTTP helpers against local TLS peers: verified servers are
// reached, unverified ones refused with OpenSSL's reason before anything is sent.
#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "support/eventually.h"
#include "support/http_stub.h"
#include "support/tls_peers.h"
#include "support/ws_peers.h"
#include "http/outgoing_http.h"
#include "ws/ws_http_clt.h"

namespace zuknet {
namespace {

using testsupport::Eventually;
using testsupport::HttpStub;
using testsupport::PyWsPeer;
using testsupport::TestPki;
using testsupport::TlsFront;

// A topic client dialling a python server through a TLS front, its loop on a thread of the test.
class WssTopicClient : public ::testing::Test {
 protected:
  void Make(const testsupport::TlsIdentity& id, const std::string& host) {
    front_ = std::make_unique<TlsFront>(id, peer_port_);
    url_ = front_->Url("wss", "/t", host);
    clt_ = NewWsHttpClt(url_, "", platform::net::PeerScope::kAny);
    clt_->Client().Redial.failedDial = std::chrono::hours(1);
    clt_->Client().Redial.lived = utils::Duration(0);
  }
  void TearDown() override {
    if (clt_) clt_->Stop();
    if (loop_.joinable()) loop_.join();
  }
  void Start() {
    loop_ = std::thread([c = clt_] { c->Start(); });
  }
  std::string NextFrame() {
    auto e = peer_.Expect("recv");
    return e ? e->AsString("text") : "<none>";
  }

  const TestPki& pki_ = TestPki::Get();
  PyWsPeer peer_{testsupport::kWsServerScript};
  const int peer_port_ = peer_.Port();
  std::unique_ptr<TlsFront> front_;
  std::string url_;
  std::shared_ptr<WsHttpClt> clt_;
  std::thread loop_;
};

TEST_F(WssTopicClient, SubscribesPublishesReceivesAndRedialsAfterThePeerVanishes) {
  Make(pki_.good, "localhost");
  std::mutex mu;
  std::vector<std::pair<std::string, utils::Variant>> got;
  clt_->ConfigOnRecvTopic([&](WsHttpClt&, const std::string& topic, const utils::Variant& payload) {
    std::lock_guard lock(mu);
    got.emplace_back(topic, payload);
  });
  clt_->SubScribleTopic("a");
  Start();
  auto open = peer_.Expect("open");
  ASSERT_TRUE(open);
  EXPECT_EQ(open->AsString("origin"), "https://localhost:" + std::to_string(front_->Port()));
  EXPECT_EQ(front_->LastServerName(), "localhost");
  EXPECT_EQ(NextFrame(), R"({"__topic":"/cmd","cmd":"subscribe","channels":"a","request-attach":0})");
  ASSERT_TRUE(Eventually([&] { return clt_->IsConnected(); }));
  EXPECT_EQ(clt_->Client().RemoteAddr(), url_);

  ASSERT_FALSE(clt_->PublishMessage("up", utils::Variant(R"({"x":1})")));
  EXPECT_EQ(NextFrame(), R"({"__topic":"up", "x":1})");
  peer_.Command("send", R"({"__topic":"a","__msg":"down"})");
  ASSERT_TRUE(Eventually([&] {
    std::lock_guard lock(mu);
    return got.size() == 1;
  }));
  EXPECT_EQ(got[0].first, "a");
  EXPECT_EQ(got[0].second, utils::Variant("down"));

  // Dropped without a TLS close: the client dials again at once and subscribes again.
  front_->Cut();
  ASSERT_TRUE(peer_.Expect("open"));
  EXPECT_EQ(NextFrame(), R"({"__topic":"/cmd","cmd":"subscribe","channels":"a","request-attach":0})");
  ASSERT_TRUE(Eventually([&] { return clt_->GetConnNum() == 2; }));
  EXPECT_NE(clt_->LastDisreason().find("接收出现异常:"), std::string::npos) << clt_->LastDisreason();
}

TEST_F(WssTopicClient, RefusesServersItCannotVerify) {
  for (const auto& r : testsupport::kTlsRefusals) {
    SCOPED_TRACE(r.what);
    TearDown();
    Make(pki_.*r.identity, r.host);
    std::mutex mu;
    std::vector<std::string> errors;
    clt_->ConfigWsOnConnectErr([&](WsClient&, const utils::Error& err) {
      std::lock_guard lock(mu);
      errors.push_back(err.Text());
    });
    clt_->SubScribleTopic("a");
    Start();
    ASSERT_TRUE(Eventually([&] {
      std::lock_guard lock(mu);
      return !errors.empty();
    }));
    std::lock_guard lock(mu);
    EXPECT_EQ(errors[0], r.error);
    EXPECT_FALSE(clt_->IsConnected());
    EXPECT_EQ(front_->Handshakes(), 0);
  }
}

TEST(PrjHttpCltOverTls, FetchesAndPostsToVerifiedPeersOnly) {
  const TestPki& pki = TestPki::Get();
  HttpStub stub;
  stub.Script({{200, R"({"code":0,"data":[1]})"}});
  {
    TlsFront front(pki.good, stub.Port());
    auto [value, err] = PrjHttpClt::GetUrlAsJSON(front.Url("https", "/cmds"), platform::net::PeerScope::kAny);
    ASSERT_FALSE(err) << err.Text();
    EXPECT_EQ(value.AsJSONBytes(true), R"({"code":0,"data":[1]})");
    auto [bytes, post_err] = PrjHttpClt::PostRawBuf(front.Url("https", "/log", "localhost"),
                                                    platform::net::PeerScope::kAny, "a,b", "text/plain");
    ASSERT_FALSE(post_err) << post_err.Text();
    EXPECT_EQ(bytes, R"({"code":0,"data":[1]})");
  }
  ASSERT_EQ(stub.Count(), 2u);
  EXPECT_EQ(stub.Got()[1].body, "a,b");

  for (const auto& r : testsupport::kTlsRefusals) {
    SCOPED_TRACE(r.what);
    TlsFront front(pki.*r.identity, stub.Port());
    const std::string url = front.Url("https", "/x", r.host);
    auto [value, err] = PrjHttpClt::GetUrlAsJSON(url, platform::net::PeerScope::kAny);
    EXPECT_FALSE(value);
    EXPECT_EQ(err.Text(), "GET \"" + url + "\": " + r.error);
    auto [bytes, post_err] =
        PrjHttpClt::PostRawBuf(url, platform::net::PeerScope::kAny, "secret", "text/plain");
    EXPECT_EQ(post_err.Text(), "POST \"" + url + "\": " + r.error);
  }
  EXPECT_EQ(stub.Count(), 2u);
}

}  // namespace
}  // namespace zuknet
