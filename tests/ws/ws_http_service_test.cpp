#include "ws/ws_http_service.h"
#include "ws/ws_protocol.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "platform/http/serve_mux.h"
#include "platform/http/server.h"
#include "platform/net/connection_budget.h"
#include "platform/http_peers.h"
#include "support/eventually.h"
#include "support/ws_peers.h"
#include "http/route_mux.h"
#include "wrapper/super_value.h"

namespace zuknet {
namespace {

using testsupport::Eventually;
using testsupport::PyWsPeer;
using utils::Variant;
using wrapper::SuperValue;

// A topic server on "/ws" of a route map served on 127.0.0.1, and python clients for it.
class TopicServer : public ::testing::Test {
 protected:
  void SetUp() override {
    routes_ = gohttp::NewGoHttpServeMux("/", router_);
    svc_ = NewWsHttpServiceHandleEx(
        // The route map's own origin test (the host registers the route as state-changing) is left
        // out: these tests look at what the service's handshake admits.
        [this](const std::string& path, platform::http::Handler h) {
          (void)routes_->RegisterHandler(path, std::move(h), owner_, platform::http::RouteClass::kDecidesPerRequest);
        },
        [this](const std::string& path) { routes_->UnRegisterHandleFunc(path, owner_); });
    ASSERT_TRUE(svc_->ConfigServiceUrl("/ws"));
    platform::http::ServerOptions o;
    o.addr = "127.0.0.1:0";
    o.handler = [this](platform::http::ResponseWriter& w, platform::http::Request& r) { router_.ServeHTTP(w, r); };
    server_ = std::make_unique<platform::http::Server>(std::move(o));
    ASSERT_TRUE(server_->Start().Ok());
  }
  void TearDown() override { server_->Stop(); }

  std::string Url(const std::string& path = "/ws") { return "ws://127.0.0.1:" + std::to_string(server_->Port()) + path; }

  std::unique_ptr<PyWsPeer> Client() {
    auto peer = std::make_unique<PyWsPeer>(testsupport::kWsClientScript, std::vector<std::string>{Url(), testsupport::OwnOrigin(Url())});
    EXPECT_TRUE(peer->Expect("open"));
    return peer;
  }
  static SuperValue NextMessage(PyWsPeer& peer) {
    auto e = peer.Expect("recv");
    if (!e) return SuperValue();
    auto [v, err] = wrapper::NewSVFromBuf(e->AsString("text"));
    EXPECT_FALSE(err);
    return v;
  }
  static SuperValue Subscribe(PyWsPeer& peer, const std::string& list, const std::string& attach = "") {
    peer.Command("send", R"({"__topic":"/cmd","cmd":"subscribe","channels":")" + list + "\"" + attach + "}");
    return NextMessage(peer);
  }

  platform::http::ServeMux router_;
  std::shared_ptr<gohttp::GoHttpServeMux> routes_;
  const gohttp::RouteOwner owner_ = gohttp::RouteOwner::New();
  std::shared_ptr<WsHttpService> svc_;
  std::unique_ptr<platform::http::Server> server_;
};

TEST_F(TopicServer, SubscribeRepliesCountNewTopicsAndEchoTheListUntrimmed) {
  auto a = Client();
  const SuperValue first = Subscribe(*a, "a, ,b");
  EXPECT_EQ(first.AsInt64("code", -1), 0);
  EXPECT_EQ(first.AsString("channels"), "a, ,b");
  EXPECT_EQ(first.AsInt64("n"), 2);
  EXPECT_EQ(first.AsString("client-addr").rfind("127.0.0.1:", 0), 0u);
  EXPECT_EQ(first.KeyNameByIndex(3), "client-addr");
  EXPECT_EQ(Subscribe(*a, "a, ,b").AsInt64("n", -1), 0);

  a->Command("send", R"({"__topic":"/cmd","cmd":"unsubscribe","channels":"b,zz"})");
  const SuperValue gone = NextMessage(*a);
  EXPECT_EQ(gone.AsJSONBytes(true), R"({"code":0,"channels":"b,zz","n":1})");
  EXPECT_EQ(svc_->Hub()->ChannelSubscribeCount("a"), 1);
  EXPECT_EQ(svc_->Hub()->ChannelSubscribeCount("b"), 0);
}

// Subscriptions hold at most kMaxChannels channels at once, one connection at most
// kMaxChannelsPerConn topics: past either a subscribe is answered with an error for the topics
// refused (the others are taken), and channels that lose their last subscriber are given back,
// also by a connection that leaves; a topic name is bounded too.
TEST_F(TopicServer, SubscriptionsHoldABoundedNumberOfChannelsAndGiveThemBack) {
  constexpr int kShare = WsHttpService::kMaxChannelsPerConn;
  const int room = WsHttpService::kMaxChannels - svc_->Hub()->ChannelCount();  // the service's own count too
  {
    // The channels filled by connections of a full share each (the last one takes the rest).
    std::vector<std::unique_ptr<PyWsPeer>> holders;
    for (int first = 0; first < room; first += kShare) {
      std::string list;
      const int last = std::min(room, first + kShare);
      for (int i = first; i < last; ++i) list += (i > first ? ",t" : "t") + std::to_string(i);
      holders.push_back(Client());
      EXPECT_EQ(Subscribe(*holders.back(), list).AsInt64("n", -1), last - first);
    }
    auto& a = *holders.front();
    const SuperValue over_share = Subscribe(a, "t0,mine");
    EXPECT_EQ(over_share.AsInt64("code", 0), -1);
    EXPECT_EQ(over_share.AsInt64("n", -1), 0);
    EXPECT_EQ(over_share.AsString("msg"), "单个连接订阅通道数已达上限[512], 1个通道未订阅");

    auto b = Client();
    const SuperValue refused = Subscribe(*b, "t0,new1,new2");
    EXPECT_EQ(refused.AsInt64("code", 0), -1);
    EXPECT_EQ(refused.AsInt64("n", -1), 1);  // t0 has its channel
    EXPECT_EQ(refused.AsString("msg"), "订阅通道数已达上限[4096], 2个新通道未订阅");
    a.Command("send", R"({"__topic":"/cmd","cmd":"unsubscribe","channels":"t1"})");
    EXPECT_EQ(NextMessage(a).AsInt64("n", -1), 1);

    const SuperValue partly = Subscribe(*b, "new1,t2,new2");
    EXPECT_EQ(partly.AsInt64("code", 0), -1);  // new1 took t1's place, new2 found none
    EXPECT_EQ(partly.AsInt64("n", -1), 2);
    EXPECT_EQ(svc_->Hub()->ChannelCount(), WsHttpService::kMaxChannels);
    EXPECT_TRUE(svc_->Hub()->HasChannel("new1"));
    EXPECT_FALSE(svc_->Hub()->HasChannel("new2"));
    EXPECT_EQ(svc_->Hub()->ChannelSubscribeCount("t2"), 2);
    // a freed a place of its share: a topic of its own fits again.
    EXPECT_EQ(Subscribe(a, "t1").AsInt64("code", -1), -1);  // the hub is full
    a.Command("send", R"({"__topic":"/cmd","cmd":"unsubscribe","channels":"t3"})");
    EXPECT_EQ(NextMessage(a).AsInt64("n", -1), 1);
    const SuperValue back = Subscribe(a, "t4,t1");
    EXPECT_EQ(back.AsInt64("code", -1), 0) << back.AsJSONBytes(true);
    EXPECT_EQ(back.AsInt64("n", -1), 1);
  }  // all leave
  ASSERT_TRUE(Eventually([&] { return svc_->Hub()->ChannelCount() == WsHttpService::kMaxChannels - room; }));
  auto c = Client();
  const SuperValue fresh = Subscribe(*c, "fresh," + std::string(kMaxWsTopicBytes + 1, 'x'));
  EXPECT_EQ(fresh.AsInt64("code", 0), -1);
  EXPECT_EQ(fresh.AsString("msg"), "1个通道名超过1024字节, 未订阅");
  EXPECT_EQ(fresh.AsInt64("n", -1), 1);
  const SuperValue fine = Subscribe(*c, std::string(kMaxWsTopicBytes, 'y'));
  EXPECT_EQ(fine.AsInt64("code", -1), 0);
  EXPECT_EQ(fine.AsInt64("n", -1), 1);
}

TEST_F(TopicServer, RelaysToSubscribersOfExactlyTheTopicPublisherIncluded) {
  auto a = Client(), b = Client();
  Subscribe(*a, "t");
  Subscribe(*b, "t,unkown");
  b->Command("send", R"({"__topic":"nobody","x":0})");
  b->Command("send", R"({"__topic":"T","x":0})");
  b->Command("send", R"({"x":1,"__topic":"t"})");
  for (PyWsPeer* p : {a.get(), b.get()}) EXPECT_EQ(NextMessage(*p).AsJSONBytes(true), R"({"x":1,"__topic":"t"})");
  a->Command("send", R"({"y":2})");
  EXPECT_EQ(NextMessage(*b).AsJSONBytes(true), R"({"y":2})");  // relayed on "unkown"
  a->Command("send", "not json");
  a->Command("send", R"({"__topic":"__ECHO","x":1})");
  EXPECT_EQ(NextMessage(*a).AsJSONBytes(true), R"({"__topic":"__ECHO","x":1})");
}

TEST_F(TopicServer, AttachInformationPerConnection) {
  auto a = Client(), b = Client();
  Subscribe(*a, "t", R"(,"request-attach":1)");
  Subscribe(*b, "t");
  const SuperValue reply_b = Subscribe(*b, "t");
  const std::string b_addr = reply_b.AsString("client-addr");
  b->Command("send", R"({"__topic":"t","info":5})");
  const SuperValue to_a = NextMessage(*a);
  EXPECT_EQ(to_a.StringByPath("info.from-addr"), b_addr);
  EXPECT_EQ(NextMessage(*b).AsJSONBytes(true), R"({"__topic":"t","info":5})");  // its own copy stays plain

  Subscribe(*a, "t");  // no "request-attach": stays on
  b->Command("send", R"({"__topic":"t","k":1})");
  EXPECT_EQ(NextMessage(*a).StringByPath("info.from-addr"), b_addr);
  NextMessage(*b);
  Subscribe(*a, "t", R"(,"request-attach":0)");
  b->Command("send", R"({"__topic":"t","k":2})");
  EXPECT_FALSE(NextMessage(*a).Exists("info"));
  NextMessage(*b);

  svc_->TransAttachInfoFlag = true;
  b->Command("send", R"({"__topic":"t","k":3})");
  EXPECT_EQ(NextMessage(*a).StringByPath("__clients.from-addr"), b_addr);
}

TEST_F(TopicServer, AttachInformationKeepsAMessageThatIsNoObject) {
  auto a = Client(), b = Client();
  Subscribe(*a, "unkown", R"(,"request-attach":1)");
  const std::string b_addr = Subscribe(*b, "other").AsString("client-addr");
  // No object, so no topic either: relayed on "unkown", kept whole as "__msg".
  const std::pair<const char*, const char*> cases[] = {
      {R"([1,{"x":"y"}])", R"([1,{"x":"y"}])"},
      {R"("just text")", R"("just text")"},
      {"42", "42"},
  };
  for (const auto& [sent, kept] : cases) {
    b->Command("send", sent);
    const SuperValue got = NextMessage(*a);
    EXPECT_EQ(got.AsJSONBytes(true), std::string(R"({"__topic":"unkown","__msg":)") + kept +
                                         R"(,"info":{"from-addr":")" + b_addr + R"("}})")
        << sent;
  }
}

TEST_F(TopicServer, ConnectionsOverTheCapAreRefusedBeforeTheUpgrade) {
  svc_->SetMaxOnline(2);
  auto a = Client(), b = Client();
  PyWsPeer third(testsupport::kWsClientScript, {Url(), testsupport::OwnOrigin(Url())});
  const auto refused = third.Expect("error");
  ASSERT_TRUE(refused);
  EXPECT_NE(refused->AsString("text").find("503"), std::string::npos) << refused->AsString("text");
  EXPECT_EQ(svc_->Online(), 2);
  // A place that frees up is taken again.
  a->Command("close");
  ASSERT_TRUE(a->Expect("closed"));
  EXPECT_TRUE(Eventually([&] { return svc_->Online() == 1; }));
  auto d = Client();
  EXPECT_EQ(Subscribe(*d, "t").AsInt64("n"), 1);
}

// The operator's address is held to max-online alone (the share of other addresses is shown
// end to end, from other loopback addresses); each upgraded connection holds a descriptor of
// the process's peer budget until it ends, though the HTTP server has given back the slot it
// held for the handshake.
TEST_F(TopicServer, TheOperatorsAddressHoldsUpToMaxOnlineAndEachPlaceADescriptor) {
  svc_->SetMaxOnline(5);
  const size_t held_before = platform::net::PeerDescriptors::Held();
  std::vector<std::unique_ptr<PyWsPeer>> peers;
  for (int i = 0; i < 5; ++i) peers.push_back(Client());
  PyWsPeer over(testsupport::kWsClientScript, {Url(), testsupport::OwnOrigin(Url())});
  const auto refused = over.Expect("error");
  ASSERT_TRUE(refused);
  EXPECT_NE(refused->AsString("text").find("503"), std::string::npos) << refused->AsString("text");
  EXPECT_EQ(svc_->Online(), 5);
  EXPECT_TRUE(Eventually([&] { return platform::net::PeerDescriptors::Held() == held_before + 5; }))
      << platform::net::PeerDescriptors::Held();
  peers.clear();
  EXPECT_TRUE(Eventually([&] { return svc_->Online() == 0 && platform::net::PeerDescriptors::Held() == held_before; }));
}

TEST_F(TopicServer, EndedConnectionLeavesTheHubAndOnlineDrops) {
  auto a = Client();
  Subscribe(*a, "t,u");
  ASSERT_TRUE(Eventually([&] { return svc_->Online() == 1; }));
  EXPECT_EQ(svc_->Hub()->ChannelSubscribeCount("u"), 1);
  a->Command("close");
  ASSERT_TRUE(a->Expect("closed"));
  ASSERT_TRUE(Eventually([&] { return svc_->Online() == 0; }));
  EXPECT_EQ(svc_->Hub()->ChannelSubscribeCount("t"), 0);
  EXPECT_EQ(svc_->Hub()->ChannelSubscribeCount("u"), 0);
}

TEST_F(TopicServer, ServerPublishesWrappedTexts) {
  auto a = Client();
  Subscribe(*a, "t");
  svc_->DispatchMessage("t", Variant("hi"));
  auto e = a->Expect("recv");
  ASSERT_TRUE(e);
  EXPECT_EQ(e->AsString("text"), R"({"__topic":"t","__msg":"hi"})");
  svc_->DispatchMessage("t", Variant(int64_t{3}));
  EXPECT_EQ(NextMessage(*a).AsInt64("__msg"), 3);
}

// Only a page of this host (or a client that is no browser and names the host as its origin)
// opens a connection: a page of another site, a sandboxed frame or an extension is refused
// before the upgrade, and so is a handshake without Origin.
TEST_F(TopicServer, HandshakeOnlyFromAnOriginOfThisHost) {
  const std::string host = "127.0.0.1:" + std::to_string(server_->Port());
  constexpr char kForeign[] = "websocket: request origin not allowed: 'Origin' header does not name this host\n";
  constexpr char kMissing[] = "websocket: request origin not allowed: 'Origin' header is missing\n";
  struct Case {
    std::string origin_line;  // "" : none
    std::string reply_body;   // "" : upgraded
  };
  const Case cases[] = {
      {"Origin: http://" + host, ""},
      {"Origin: HTTP://" + host, ""},
      {"Origin: https://" + host, ""},
      {"", kMissing},
      {"Origin: http://evil.example", kForeign},
      {"Origin: null", kForeign},
      {"Origin: chrome-extension://x", kForeign},
      {"Origin: http://127.0.0.1", kForeign},                   // another port
      {"Origin: http://127.0.0.1:1", kForeign},
      {"Origin: http://" + host + ".evil.example", kForeign},
      {"Origin: http://" + host + "/", kForeign},
      {"Origin: http://a@" + host, kForeign},
  };
  for (const Case& c : cases) {
    plgtest::RawClient client(server_->Port());
    ASSERT_TRUE(client.Send("GET /ws HTTP/1.1\r\nHost: " + host +
                            "\r\nUpgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Key: "
                            "dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n" +
                            (c.origin_line.empty() ? "" : c.origin_line + "\r\n") + "\r\n"));
    const std::string reply = client.ReadReply();
    if (c.reply_body.empty()) {
      EXPECT_EQ(reply.rfind("HTTP/1.1 101 ", 0), 0u) << c.origin_line << "\n" << reply;
      continue;
    }
    EXPECT_EQ(reply.rfind("HTTP/1.1 403 ", 0), 0u) << c.origin_line << "\n" << reply;
    EXPECT_TRUE(reply.ends_with("\r\n\r\n" + c.reply_body)) << c.origin_line << "\n" << reply;
  }
  EXPECT_TRUE(Eventually([&] { return svc_->Online() == 0; }));
  // The python client with the host's own origin is served (the fixture's Client), one without is not.
  PyWsPeer none(testsupport::kWsClientScript, {Url(), ""});
  auto e = none.Expect("error");
  ASSERT_TRUE(e);
  EXPECT_NE(e->AsString("text").find("403"), std::string::npos) << e->AsString("text");
  EXPECT_EQ(Subscribe(*Client(), "t").AsInt64("n"), 1);
}

TEST_F(TopicServer, RouteMovesAndCloses) {
  EXPECT_FALSE(svc_->ConfigServiceUrl("/ws"));
  EXPECT_TRUE(svc_->ConfigServiceUrl("/ws2"));
  EXPECT_EQ(svc_->ServiceURL(), "/ws2");
  EXPECT_FALSE(routes_->Match("/ws"));
  EXPECT_TRUE(routes_->Match("/ws2"));
  svc_->Close();
  EXPECT_FALSE(routes_->Match("/ws2"));
}

TEST_F(TopicServer, ServerStopEndsOpenConnections) {
  auto a = Client();
  Subscribe(*a, "t");
  server_->Stop();  // joins the connection threads
  EXPECT_EQ(svc_->Online(), 0);
  EXPECT_TRUE(a->Expect("closed"));
}

}  // namespace
}  // namespace zuknet
