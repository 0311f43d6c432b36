#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>

#include "app_logger_scope.h"
#include "host/channels/inner_ex.h"
#include "plugins/net/proj/proj_ws_clt_ex_plug.h"
#include "support/tls_peers.h"
#include "ws_plugin_fixture.h"

namespace plugtest {
namespace {

using plgnet::ProjWsCltExPlug;
using testsupport::Eventually;

// A bridge loaded through the host's load path, and the server stand-in it talks to.
class WsBridge : public ::testing::Test {
 protected:
  void SetUp() override { InitModules(); }
  void TearDown() override { Unload({id}); }

  std::shared_ptr<ProjWsCltExPlug> LoadBridge(const std::string& conf) {
    Load(id, "net.wsclt.ex", conf);
    return Find<ProjWsCltExPlug>(id);
  }
  std::string UrlConf(const WsServerPeer& peer, const std::string& extra = "") {
    return R"({"url":")" + peer.Url() + "\"" + extra + "}";
  }
  // A marker published through the bridge: the next frame the server reads is the marker when
  // nothing else was sent before it.
  void ExpectNothingBefore(WsServerPeer& peer, ProjWsCltExPlug& bridge) {
    ASSERT_TRUE(bridge.SendKVs("mark", {Variant("m")}).Ok());
    EXPECT_EQ(peer.Frame(), R"({"__topic":"mark","__msg":"m"})");
  }

  const std::string id = Name("bridge");
  WsServerPeer server;
};

TEST_F(WsBridge, ServerSubscriptionsFollowTheLocalSubscribers) {
  const auto bridge = LoadBridge(UrlConf(server));
  ASSERT_TRUE(server.Opened());
  ASSERT_TRUE(Eventually([&] { return bridge->Client()->IsConnected(); }));
  Deliveries a, b, all;
  bridge->SubscribeChannel("t", Variant("a"), a.Callback());
  EXPECT_EQ(server.Frame(), R"({"__topic":"/cmd","cmd":"subscribe","channels":"t","request-attach":0})");
  bridge->SubscribeChannel("t", Variant("b"), b.Callback());
  bridge->SubscribeChannel("*", Variant("all"), all.Callback());  // stays local
  ExpectNothingBefore(server, *bridge);
  EXPECT_TRUE(bridge->UnsubscribeChannel("t", Variant("a")));
  ExpectNothingBefore(server, *bridge);
  EXPECT_TRUE(bridge->UnsubscribeChannel("t", Variant("b")));
  EXPECT_EQ(server.Frame(), R"({"__topic":"/cmd","cmd":"unsubscribe","channels":"t"})");
  EXPECT_EQ(bridge->Client()->GetSubscribleTopics(), "");
}

TEST_F(WsBridge, RelayedMessagesReachTheSubscribersOfExactlyTheirTopic) {
  const auto bridge = LoadBridge(UrlConf(server));
  ASSERT_TRUE(server.Opened());
  ASSERT_TRUE(Eventually([&] { return bridge->Client()->IsConnected(); }));
  Deliveries t, other;
  bridge->SubscribeChannel("t", Variant("t"), t.Callback());
  bridge->SubscribeChannel("T", Variant("other"), other.Callback());
  EXPECT_EQ(server.Frame(), R"({"__topic":"/cmd","cmd":"subscribe","channels":"t","request-attach":0})");
  server.Frame();
  server.Send(R"({"__topic":"t","a":1})");
  server.Send(R"({"__topic":"t","__msg":"text"})");
  ASSERT_TRUE(Eventually([&] { return t.Count() == 2; }));
  const auto got = t.Got();
  EXPECT_EQ(got[0].topic, "t");
  EXPECT_EQ(SuperValue::FromVariant(got[0].data).AsJSONBytes(true), R"({"a":1})");
  EXPECT_EQ(got[0].sender, Variant(utils::ObjectRef(bridge->Client())));
  EXPECT_EQ(got[0].tag, Variant(id));  // the bridge's id: its own hub holds no reference to it
  EXPECT_EQ(got[1].data, Variant("text"));
  EXPECT_EQ(other.Count(), 0u);
}

// The bridge's hub delivers on its own pool: once released, nothing there (a queued delivery, a
// subscriber's queue) may keep the bridge alive, and its destructor must not run under a lock of
// that pool.
TEST_F(WsBridge, AReleasedBridgeThatRelayedMessagesIsGone) {
  std::weak_ptr<ProjWsCltExPlug> weak;
  auto got = std::make_shared<std::atomic<int>>(0);
  {
    const auto bridge = LoadBridge(UrlConf(server));
    ASSERT_TRUE(server.Opened());
    ASSERT_TRUE(Eventually([&] { return bridge->Client()->IsConnected(); }));
    bridge->SubscribeChannel("t", Variant("counter"),
                             [got](const Variant&, const std::string&, const Variant&, const Variant&, const Variant&,
                                   bool*) { return ++*got > 0; });
    server.Frame();  // the subscription
    for (int i = 0; i < 3; ++i) server.Send(R"({"__topic":"t","n":1})");
    ASSERT_TRUE(Eventually([&] { return got->load() == 3; }));
    EXPECT_TRUE(bridge->UnsubscribeChannel("t", Variant("counter")));
    weak = bridge;
  }
  Unload({id});
  EXPECT_TRUE(Eventually([&] { return weak.expired(); }));
}

TEST_F(WsBridge, PublishesWhatIsSentToIt) {
  const auto bridge = LoadBridge("{}");
  EXPECT_EQ(bridge->SendKVs("t", {Variant("x")}).Text(), "WS连接尚未进行创建");
  Load(id, "net.wsclt.ex", UrlConf(server));
  ASSERT_TRUE(server.Opened());
  ASSERT_TRUE(Eventually([&] { return bridge->Client()->IsConnected(); }));

  // Several values are key/value pairs of one object.
  ASSERT_TRUE(bridge->SendKVs("t", {Variant("k"), Variant(1), Variant("m"), Variant(2)}).Ok());
  EXPECT_EQ(server.Json(), R"({"k":1,"m":2,"__topic":"t"})");

  // A plug-in's channel naming the bridge publishes on its topic.
  const auto out = plgbase::NewInnerEx();
  out->ReloadConf(Json(R"({"id":")" + id + R"(","topic":"up"})"));
  out->DispatchData("", {}, Variant("hello"), {});
  EXPECT_EQ(server.Frame(), R"({"__topic":"up","__msg":"hello"})");
  out->DispatchData("", {}, Variant(R"({"x":1})"), {});
  EXPECT_EQ(server.Frame(), R"({"__topic":"up", "x":1})");
}

TEST_F(WsBridge, TopicsSubscribedBeforeTheClientExistedReachTheServer) {
  const auto bridge = LoadBridge(R"({"request-attach":1})");
  Deliveries early, local;
  bridge->SubscribeChannel("early", Variant("e"), early.Callback());
  bridge->SubscribeChannel("*", Variant("l"), local.Callback());
  Load(id, "net.wsclt.ex", UrlConf(server));
  ASSERT_TRUE(server.Opened());
  EXPECT_EQ(server.Frame(), R"({"__topic":"/cmd","cmd":"subscribe","channels":"early","request-attach":1})");
}

TEST_F(WsBridge, AnotherUrlMovesEveryTopicToTheNewServerInOneFrame) {
  const auto bridge = LoadBridge(UrlConf(server));
  ASSERT_TRUE(server.Opened());
  Deliveries d;
  bridge->SubscribeChannel("b", Variant("x"), d.Callback());
  bridge->SubscribeChannel("a", Variant("x"), d.Callback());
  ASSERT_TRUE(Eventually([&] { return bridge->Client()->GetSubscribleTopics().size() == 4; }));
  const auto retuned = bridge->Client();
  WsServerPeer next;
  Load(id, "net.wsclt.ex", UrlConf(next, R"(,"request-attach":-1)"));
  EXPECT_TRUE(server.Closed());
  ASSERT_TRUE(next.Opened());
  EXPECT_EQ(next.Frame(), R"({"__topic":"/cmd","cmd":"subscribe","channels":"a,b"})");
  EXPECT_EQ(bridge->Client(), retuned);
  ASSERT_TRUE(Eventually([&] { return bridge->ConnN() == 2; }));
}

TEST_F(WsBridge, RelaysOverWssAndWarnsOfServersItCannotVerify) {
  AppLoggerScope app;
  const auto& pki = testsupport::TestPki::Get();
  for (const auto& r : testsupport::kTlsRefusals) {
    SCOPED_TRACE(r.what);
    testsupport::TlsFront front(pki.*r.identity, server.Port());
    const std::string url = front.Url("wss", "/ws", r.host);
    LoadBridge(R"({"url":")" + url + "\"}");
    const auto warnings = app.Messages(id, "连接服务器(" + url + ")异常:");
    ASSERT_FALSE(warnings.empty());
    EXPECT_TRUE(warnings.back().ends_with(")异常:" + std::string(r.error))) << warnings.back();
    EXPECT_EQ(front.Handshakes(), 0);
    Unload({id});
  }

  testsupport::TlsFront front(pki.good, server.Port());
  const auto bridge = LoadBridge(R"({"url":")" + front.Url("wss", "/ws", "localhost") + "\"}");
  ASSERT_TRUE(server.Opened());  // the first connection the server sees
  ASSERT_TRUE(Eventually([&] { return bridge->Client()->IsConnected(); }));
  Deliveries t;
  bridge->SubscribeChannel("t", Variant("t"), t.Callback());
  EXPECT_EQ(server.Frame(), R"({"__topic":"/cmd","cmd":"subscribe","channels":"t","request-attach":0})");
  server.Send(R"({"__topic":"t","__msg":"over tls"})");
  ASSERT_TRUE(Eventually([&] { return t.Count() == 1; }));
  EXPECT_EQ(t.Got()[0].data, Variant("over tls"));
  ASSERT_TRUE(bridge->SendKVs("up", {Variant("m")}).Ok());
  EXPECT_EQ(server.Frame(), R"({"__topic":"up","__msg":"m"})");
}

TEST_F(WsBridge, FacesShowTheStateAndDropTheConnection) {
  auto bridge = LoadBridge("{}");
  plgnet::HttpFaceResult r;
  CallFace<ProjWsCltExPlug>(*bridge, &ProjWsCltExPlug::OnHttpDo, "action=1", &r);
  EXPECT_EQ(r.code, 503);
  EXPECT_EQ(r.err.Text(), "WS连接尚未进行创建");
  EXPECT_NE(CallFace<ProjWsCltExPlug>(*bridge, &ProjWsCltExPlug::OnHttpDo, "").find("action-1"), std::string::npos);

  Load(id, "net.wsclt.ex", UrlConf(server));
  ASSERT_TRUE(server.Opened());
  ASSERT_TRUE(Eventually([&] { return bridge->ConnN() == 1; }));
  const std::string page = CallFace<ProjWsCltExPlug>(*bridge, &ProjWsCltExPlug::OnHttpStatus, "");
  for (const char* member : {"send-info", "recv-info", "conn-n", "ex", "ws-sub-topic", "connected", "lastdis"}) {
    EXPECT_NE(page.find(member), std::string::npos) << member;
  }
  const std::string reply = CallFace<ProjWsCltExPlug>(*bridge, &ProjWsCltExPlug::OnHttpDo, "action=1");
  EXPECT_EQ(reply, R"({"code":0,"msg":"\u8BF7\u6C42\u65AD\u7EBF\u6210\u529F!"})");
  EXPECT_TRUE(server.Closed());
  ASSERT_TRUE(server.Opened());
  ASSERT_TRUE(Eventually([&] { return bridge->ConnN() == 2; }));
  EXPECT_NE(bridge->Client()->LastDisreason().find("]HttpDo请求断线!"), std::string::npos);
}

TEST_F(WsBridge, ReleaseStopsTheClientAndKeepsTheHub) {
  auto bridge = LoadBridge(UrlConf(server));
  ASSERT_TRUE(server.Opened());
  Deliveries d;
  bridge->SubscribeChannel("t", Variant("d"), d.Callback());
  Unload({id});
  EXPECT_TRUE(server.Closed());
  EXPECT_TRUE(bridge->Client()->GetTerminated());
  EXPECT_EQ(bridge->Hub()->ChannelSubscribeCount("t"), 1);
  EXPECT_EQ(bridge->SendKVs("t", {Variant("late")}).Text(), "尚未建立连接...");
  EXPECT_EQ(bridge->OnObjectNotify({}, 2, Variant("{}")).err.Text(), "非法的JSON配置");
}

}  // namespace
}  // namespace plugtest
