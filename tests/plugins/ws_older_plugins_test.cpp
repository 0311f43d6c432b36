#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <string>
#include <tuple>
#include <typeinfo>

#include "host/plugs/item_policy.h"
#include "host/plugs/plug_registry.h"
#include "http/route_mux.h"
#include "platform/http/serve_mux.h"
#include "platform/http/server.h"
#include "platform/http_peers.h"
#include "plugins/core/core_subscriber_plugin.h"
#include "plugins/net/proj/proj_cmd_http_ws_svr.h"
#include "plugins/net/proj/proj_ws_clt_ex_plug.h"
#include "plugins/net/proj/proj_ws_clt_plug.h"
#include "plugins/net/proj/proj_ws_clt_test_plug.h"
#include "plugins/net/proj/proj_ws_cmd_clt_plug.h"
#include "ws_plugin_fixture.h"

namespace plugtest {
namespace {

using net::ProjCmdHttpWSSvr;
using net::ProjWsCltPlug;
using net::ProjWsCmdCltPlug;
using testsupport::Eventually;

std::string UrlConf(const WsServerPeer& peer, const std::string& extra = "") {
  return R"({"url":")" + peer.Url() + "\"" + extra + "}";
}

// A command receiver on the command topic "cmds" of the server stand-in.
class WsCmdReceiver : public ::testing::Test {
 protected:
  void SetUp() override {
    InitModules();
    Load(id, "core.http.cmd.wsclt",
         UrlConf(server, R"(,"topic":"cmds","allow-types":"test.sink;NONE;no.such.type")"));
    plug = Find<ProjWsCmdCltPlug>(id);
    ASSERT_TRUE(server.Opened());
    EXPECT_EQ(server.Frame(), R"({"__topic":"/cmd","cmd":"subscribe","channels":"cmds","request-attach":0})");
    ASSERT_TRUE(Eventually([&] { return plug->Client()->IsConnected(); }));
  }
  void TearDown() override { Unload({id, a, b, local}); }

  // Sends a command and waits until the marker item it ends with has been loaded.
  void Command(const std::string& list, const std::string& extra = "") {
    const std::string marker = Name("marker" + std::to_string(++sent));
    server.Send(R"({"__topic":"cmds",)" + extra + R"("list":[)" + list + R"(,{"id":")" + marker +
                R"(","type":"test.sink"}]})");
    ASSERT_TRUE(Eventually([&] { return Find<Sink>(marker) != nullptr; }));
    Unload({marker});
  }

  const std::string id = Name("cmd"), a = Name("a"), b = Name("b"), local = Name("local");
  WsServerPeer server;
  std::shared_ptr<ProjWsCmdCltPlug> plug;
  int sent = 0;
};

TEST_F(WsCmdReceiver, LoadsEveryItemAndAnswersEachFailureOnTheReplyTopic) {
  Command(R"({"id":")" + a + R"(","type":"test.sink"},{"id":")" + b + R"(","type":"no.such.type"})",
          R"("resp-topic":"r",)");
  EXPECT_NE(Find<Sink>(a), nullptr);
  EXPECT_EQ(server.Json(), R"({"errcode":0,"msg":"[no.such.type] is not registed!","__topic":"r"})");

  // Without "list" the member values are the items; a bare item's values are ignored.
  server.Send(R"({"__topic":"cmds","x":{"id":")" + b + R"(","type":"test.sink"}})");
  ASSERT_TRUE(Eventually([&] { return Find<Sink>(b) != nullptr; }));
  Command(R"({"id":")" + a + R"(","type":"NONE"})");
  EXPECT_EQ(Find<Sink>(a), nullptr);
  server.Send(R"({"__topic":"cmds","__msg":"{\"id\":\")" + a + R"(\",\"type\":\"test.sink\"}"})");
  ASSERT_TRUE(Eventually([&] { return Find<Sink>(a) == nullptr && Find<Sink>(b) != nullptr; }));
}

TEST_F(WsCmdReceiver, AMessageWithARefusedItemLoadsNoneOfItsItems) {
  // Every item is answered in its place: the refused one, and the other that the refusal kept out.
  const std::string batch = "nothing of the batch was loaded: [" + b +
                            "] was refused: remote commands may not load the type [core.subscriber]";
  const std::string refused = R"({"errcode":503,"msg":")" + batch + R"(","__topic":"r"})";
  const std::string kept_out =
      R"({"errcode":503,"msg":"[)" + a + "] not loaded: " + batch + R"(","__topic":"r"})";
  for (const auto& [list, first, second] :
       {std::tuple{
            R"({"id":")" + a + R"(","type":"test.sink"},{"id":")" + b + R"(","type":"core.subscriber"})",
            kept_out, refused},
        std::tuple{
            R"({"id":")" + b + R"(","type":"core.subscriber"},{"id":")" + a + R"(","type":"test.sink"})",
            refused, kept_out}}) {
    server.Send(R"({"__topic":"cmds","resp-topic":"r","list":[)" + list + "]}");
    EXPECT_EQ(server.Json(), first) << list;
    EXPECT_EQ(server.Json(), second) << list;
    EXPECT_EQ(Find<Sink>(a), nullptr) << list;
    EXPECT_EQ(plgbase::FindPluginByID(b), nullptr) << list;
  }
}

TEST_F(WsCmdReceiver, RemoteItemsLeaveLocalPluginsOfOtherTypesAlone) {
  Load(local, "core.subscriber");
  for (const char* type : {"test.sink", "NONE"}) {
    server.Send(R"({"__topic":"cmds","resp-topic":"r","list":[{"id":")" + local + R"(","type":")" + type +
                R"("}]})");
    EXPECT_EQ(server.Json(), R"({"errcode":503,"msg":"nothing of the batch was loaded: [)" + local +
                                 "] was refused: remote commands may not change [" + local +
                                 R"(] of the type [core.subscriber]","__topic":"r"})");
  }
  EXPECT_NE(Find<plgcore::PlgCoreSubscriber>(local), nullptr);
}

TEST_F(WsCmdReceiver, AnEmptyAllowListRefusesEveryItem) {
  Load(id, "core.http.cmd.wsclt", R"({"allow-types":""})");
  server.Send(R"({"__topic":"cmds","resp-topic":"r","list":[{"id":")" + a + R"(","type":"test.sink"}]})");
  EXPECT_EQ(server.Json(),
            R"({"errcode":503,"msg":"nothing of the batch was loaded: [)" + a +
                R"(] was refused: remote commands may not load the type [test.sink]","__topic":"r"})");
  EXPECT_EQ(Find<Sink>(a), nullptr);
}

std::string RemoteRefusal(const std::shared_ptr<const std::set<std::string>>& allowed,
                          const std::string& item) {
  return plgbase::CheckItem(plgbase::ItemSource{plgbase::ItemOrigin::kWsRemoteCommand, allowed}, Json(item))
      .Text();
}

// Without "allow-types" the types' declarations decide, as at every other door.
TEST(RemoteAllowTypes, WithoutAListTheDeclarationsDecide) {
  InitModules();
  struct Case {
    const char* item;
    bool allowed;
  } cases[] = {
      {R"({"id":"x","type":"core.subscriber"})", true},
      {R"({"id":"x","conf":{"type":"comm.tcpclt"}})", true},
      {R"({"id":"x","type":"NONE"})", true},
      {R"({"id":"x"})", true},                   // no type empties the holder, as "NONE"
      {R"({"type":"core.shellrunner"})", true},  // no id: the load path skips it
      {R"({"id":"x","type":"core.shellrunner"})", false},
      {R"({"id":"x","type":"core.cmd"})", false},
      {R"({"id":"x","type":"net.http.plgctrl"})", false},
      {R"({"id":"x","type":"core.http.cmd.wsclt"})", false},
      {R"({"id":"x","type":"http.cmd.wssvr","conf":{"wsurl":"/ws2"}})", false},
      {R"({"id":"x","type":"net.wsclt.test"})", true},
      {R"({"id":"x","type":"core.notify"})", true},
      {R"({"id":"x","type":"net.http.cache.clt"})", true},
      // The poller's default agent is this machine's.
      {R"({"id":"x","type":"gnss.tarq.snmp"})", false},
      {R"({"id":"x","type":"gnss.tarq.snmp","conf":{"snmp-addr":"192.0.2.7:161"}})", true},
  };
  for (const Case& c : cases) EXPECT_EQ(RemoteRefusal(nullptr, c.item).empty(), c.allowed) << c.item;
}

TEST(RemoteAllowTypes, AnyTypeStillLeavesTheHostsRestrictedTypesOut) {
  InitModules();
  const auto any = plgbase::ParseTypeList(" * ");
  EXPECT_EQ(RemoteRefusal(any, R"({"id":"x","type":"core.notify"})"), "");
  for (const char* type : {"core.shellrunner", "core.http.cmd.wsclt", "net.http.cmd.clt", "http.cmd.upload",
                           "net.http.plgctrl", "core.sflogger.netlogger"}) {
    EXPECT_EQ(RemoteRefusal(any, R"({"id":"x","type":")" + std::string(type) + R"("})"),
              std::string("[") + type + "]类型的插件不能由命令消息配置");
  }
}

TEST_F(WsCmdReceiver, TopicsAndUrlsOfLaterConfigurations) {
  EXPECT_EQ(plug->ReloadConf(Json(R"({"topic":"cmds2"})")), utils::Error());
  EXPECT_EQ(server.Frame(), R"({"__topic":"/cmd","cmd":"subscribe","channels":"cmds2","request-attach":0})");
  const std::string topics = plug->Client()->GetSubscribleTopics();
  EXPECT_TRUE(topics == "cmds,cmds2," || topics == "cmds2,cmds,") << topics;

  WsServerPeer next;
  EXPECT_TRUE(plug->ReloadConf(Json(UrlConf(next))).Ok());
  EXPECT_TRUE(server.Closed());
  ASSERT_TRUE(next.Opened());
  EXPECT_EQ(next.Frame(), R"({"__topic":"/cmd","cmd":"subscribe","channels":"cmds2","request-attach":0})");
  EXPECT_TRUE(plug->ReloadConf(Json(UrlConf(next))).Ok());  // same URL: the client stays

  const auto fresh = std::make_shared<ProjWsCmdCltPlug>();
  EXPECT_EQ(fresh->ReloadConf(Json(R"({"topic":"t"})")).Text(), "请先指定URL进行创建WS连接");
  EXPECT_TRUE(fresh->ReloadConf(Json(UrlConf(next))).Ok());
  EXPECT_EQ(fresh->ReloadConf(Json(UrlConf(next))).Text(), "请指定要订阅的主题");
  fresh->OnObjectNotify({}, 1, {});
}

// A topic client with its output to a sink.
class WsTopicClient : public ::testing::Test {
 protected:
  void SetUp() override {
    InitModules();
    Load(sinkId, "test.sink");
  }
  void TearDown() override { Unload({id, sinkId}); }

  const std::string id = Name("clt"), sinkId = Name("sink");
  WsServerPeer server;
};

TEST_F(WsTopicClient, ForwardsMessagesToTheOutputAndKeepsItsTopicsOnANewServer) {
  const auto clt = std::dynamic_pointer_cast<ProjWsCltPlug>(
      Load(id, "http.wsclt", UrlConf(server, R"(,"topic-add":"b,a","output":")" + sinkId + "\"")));
  ASSERT_NE(clt, nullptr);
  ASSERT_TRUE(server.Opened());
  ASSERT_TRUE(Eventually([&] { return clt->Client()->IsConnected(); }));
  server.Send(R"({"__topic":"a","x":1})");
  const auto sink = Find<Sink>(sinkId);
  ASSERT_TRUE(Eventually([&] { return sink->Got().size() == 1; }));
  const Message m = sink->Got()[0];
  EXPECT_EQ(m.topic, "a");
  EXPECT_EQ(SuperValue::FromVariant(m.data).AsJSONBytes(true), R"({"x":1})");
  EXPECT_EQ(m.sender, Variant(utils::ObjectRef(clt->Client())));
  EXPECT_EQ(m.tag, Variant(utils::ObjectRef(clt)));

  ASSERT_TRUE(clt->SendKVs("up", {Variant("hi")}).Ok());
  std::string frame;
  while ((frame = server.Frame()).find("subscribe") != std::string::npos) {
  }
  EXPECT_EQ(frame, R"({"__topic":"up","__msg":"hi"})");

  // The new client starts with the old one's topics, all in one frame; the added one joins that
  // frame or goes in one of its own, before or after it.
  WsServerPeer next;
  EXPECT_EQ(Load(id, "http.wsclt", UrlConf(next, R"(,"topic-add":"c")")), clt);
  ASSERT_TRUE(next.Opened());
  std::set<std::string> lists;
  while (lists.count("a,b,c") == 0 && !(lists.count("a,b") != 0 && lists.count("c") != 0) &&
         lists.size() < 3) {
    auto [frame, err] = wrapper::NewSVFromBuf(next.Frame());
    ASSERT_FALSE(err);
    EXPECT_EQ(frame.AsString("cmd"), "subscribe");
    lists.insert(frame.AsString("channels"));
  }
  EXPECT_TRUE(lists.count("a,b,c") != 0 || lists.count("a,b") != 0) << *lists.begin();
}

TEST_F(WsTopicClient, TopicsNeedAUrlFirstAndReleaseStopsTheClient) {
  const auto clt = std::make_shared<ProjWsCltPlug>();
  EXPECT_EQ(clt->ReloadConf(Json(R"({"topic-add":"x"})")).Text(), "请先指定URL进行创建WS连接");
  EXPECT_EQ(clt->SendKVs("t", {Variant("x")}).Text(), "WS连接尚未进行创建");
  EXPECT_TRUE(clt->ReloadConf(Json(UrlConf(server))).Ok());
  ASSERT_TRUE(server.Opened());
  const auto client = clt->Client();
  clt->OnObjectNotify({}, 1, {});
  EXPECT_TRUE(server.Closed());
  EXPECT_TRUE(client->GetTerminated());
  EXPECT_EQ(clt->Client(), nullptr);
  EXPECT_TRUE(clt->ReloadConf(Json(UrlConf(server))).Ok());  // released: nothing starts again
  EXPECT_EQ(clt->Client(), nullptr);
}

// The server plug-in on the default route map, served by an HTTP server of the test.
class WsServerPlugin : public ::testing::Test {
 protected:
  void SetUp() override {
    InitModules();
    gohttp::CheckDefaultHttpHandleMap();
    platform::http::ServerOptions o;
    o.addr = "127.0.0.1:0";
    o.handler = [](platform::http::ResponseWriter& w, platform::http::Request& r) {
      platform::http::DefaultServeMux().ServeHTTP(w, r);
    };
    http = std::make_unique<platform::http::Server>(std::move(o));
    ASSERT_TRUE(http->Start().Ok());
  }
  void TearDown() override {
    Unload({id});
    http->Stop();
  }
  // A client that names this host as its origin, as the host's own clients and its pages do.
  std::unique_ptr<testsupport::PyWsPeer> Client() {
    const std::string url = "ws://127.0.0.1:" + std::to_string(http->Port()) + path;
    auto peer = std::make_unique<testsupport::PyWsPeer>(testsupport::kWsClientScript,
                                                        std::vector<std::string>{url, testsupport::OwnOrigin(url)});
    EXPECT_TRUE(peer->Expect("open"));
    return peer;
  }
  static std::string Next(testsupport::PyWsPeer& peer) {
    auto e = peer.Expect("recv");
    auto [v, err] = wrapper::NewSVFromBuf(e ? e->AsString("text") : "");
    return err ? "<none>" : v.AsJSONBytes(true);
  }

  const std::string id = Name("svr");
  const std::string path = "/" + Name("ws");
  std::unique_ptr<platform::http::Server> http;
};

TEST_F(WsServerPlugin, RelaysAmongItsClientsUntilReleasedAndThenKeepsThemOpen) {
  const auto svr =
      std::dynamic_pointer_cast<ProjCmdHttpWSSvr>(Load(id, "http.def.wssvr", R"({"wsurl":")" + path + "\"}"));
  ASSERT_NE(svr, nullptr);
  auto a = Client(), b = Client();
  a->Command("send", R"({"__topic":"/cmd","cmd":"subscribe","channels":"t"})");
  EXPECT_EQ(Next(*a).substr(0, 31), R"({"code":0,"channels":"t","n":1,)");
  b->Command("send", R"({"__topic":"t","v":1})");
  EXPECT_EQ(Next(*a), R"({"__topic":"t","v":1})");
  ASSERT_TRUE(Eventually([&] { return svr->Service()->Online() == 2; }));
  const std::string page = CallFace<ProjCmdHttpWSSvr>(*svr, &ProjCmdHttpWSSvr::OnHttpStatus, "");
  for (const std::string& member : std::initializer_list<std::string>{"send-info", "recv-info", "online",
                                                                      "ws-url", "ws-ex-status", Name("ws")}) {
    EXPECT_NE(page.find(member), std::string::npos) << member;
  }

  Unload({id});
  EXPECT_FALSE(gohttp::DefaultHttpHandleMap()->Match(path));
  b->Command("send", R"({"__topic":"t","v":2})");
  EXPECT_EQ(Next(*a), R"({"__topic":"t","v":2})");
}

TEST_F(WsServerPlugin, AnotherPathMovesTheEndpoint) {
  const auto svr =
      std::dynamic_pointer_cast<ProjCmdHttpWSSvr>(Load(id, "http.cmd.wssvr", R"({"wsurl":")" + path + "\"}"));
  ASSERT_NE(svr, nullptr);
  Load(id, "http.cmd.wssvr", R"({"wsurl":")" + path + "2\"}");
  EXPECT_FALSE(gohttp::DefaultHttpHandleMap()->Match(path));
  EXPECT_TRUE(gohttp::DefaultHttpHandleMap()->Match(path + "2"));
  EXPECT_EQ(svr->WsUrl(), path + "2");
}

}  // namespace
}  // namespace plugtest

namespace plugtest {
namespace {

// Every WebSocket type name makes its plug-in type, the aliases included.
TEST(WsPluginTypes, EveryNameMakesItsType) {
  InitModules();
  const auto typeOf = [](const std::string& name) -> std::string {
    auto [obj, err] = utils::CreateInstance(name, {Variant("id")});
    EXPECT_TRUE(err.Ok()) << name;
    return obj == nullptr ? "" : typeid(*obj).name();
  };
  EXPECT_EQ(typeOf("net.wsclt.ex"), typeid(plgnet::ProjWsCltExPlug).name());
  EXPECT_EQ(typeOf("net.wsclt.test"), typeid(plgnet::ProjWsCltTestPlug).name());
  EXPECT_EQ(typeOf("core.http.cmd.wsclt"), typeid(ProjWsCmdCltPlug).name());
  EXPECT_EQ(typeOf("core.http.wsclt"), typeid(ProjWsCltPlug).name());
  EXPECT_EQ(typeOf("http.wsclt"), typeid(ProjWsCltPlug).name());
  EXPECT_EQ(typeOf("http.cmd.wssvr"), typeid(ProjCmdHttpWSSvr).name());
  EXPECT_EQ(typeOf("http.def.wssvr"), typeid(ProjCmdHttpWSSvr).name());
}

}  // namespace
}  // namespace plugtest

namespace plugtest {
namespace {

TEST_F(WsServerPlugin, ATakenOrControlPathIsRefusedAndNothingElseMoves) {
  const auto svr =
      std::dynamic_pointer_cast<ProjCmdHttpWSSvr>(Load(id, "http.cmd.wssvr", R"({"wsurl":")" + path + "\"}"));
  ASSERT_NE(svr, nullptr);
  const std::string other = Name("other");
  struct Case {
    std::string wsurl, error;
  };
  const Case cases[] = {
      {"/sys/cmd", "路由/sys/cmd属于控制服务, 不能注册"},
      {"/plug/", "路由/plug/属于控制服务, 不能注册"},
      {"/sys/file/upload", "路由/sys/file/upload属于控制服务, 不能注册"},
      {path, "路由" + path + "已被占用"},
  };
  for (const Case& c : cases) {
    const plgbase::PlugLoadResult r =
        plgbase::innerPlgCheckReloadConf(other, "http.cmd.wssvr", Json(R"({"wsurl":")" + c.wsurl + "\"}"));
    EXPECT_EQ(r.err.Text(), c.error) << c.wsurl;
    // The refused path is not served by it, and releasing it removes nothing of another owner.
    const auto refused = Find<ProjCmdHttpWSSvr>(other);
    ASSERT_NE(refused, nullptr);
    EXPECT_EQ(refused->WsUrl(), "");
    Unload({other});
    EXPECT_TRUE(gohttp::DefaultHttpHandleMap()->Match(path)) << c.wsurl;
  }
  // A moved endpoint keeps its place when the new path is refused.
  EXPECT_EQ(plgbase::innerPlgCheckReloadConf(id, "http.cmd.wssvr", Json(R"({"wsurl":"/sys/cmd"})")).err.Text(),
            "路由/sys/cmd属于控制服务, 不能注册");
  EXPECT_EQ(svr->WsUrl(), path);
  auto a = Client();
  a->Command("send", R"({"__topic":"/cmd","cmd":"subscribe","channels":"t"})");
  EXPECT_EQ(Next(*a).substr(0, 31), R"({"code":0,"channels":"t","n":1,)");
}

TEST_F(WsServerPlugin, AHandshakeABrowserMarksAsCrossOriginIsRefused) {
  ASSERT_NE(Load(id, "http.cmd.wssvr", R"({"wsurl":")" + path + "\"}"), nullptr);
  const std::string url = "http://127.0.0.1:" + std::to_string(http->Port()) + path;
  const std::string handshake =
      "-H 'Connection: Upgrade' -H 'Upgrade: websocket' -H 'Sec-WebSocket-Version: 13' "
      "-H 'Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==' ";
  for (const char* marks : {"-H 'Origin: http://evil.example'", "-H 'Sec-Fetch-Site: cross-site'", "-H 'Origin: null'"}) {
    EXPECT_EQ(plgtest::Curl("-s -o /dev/null -w '%{http_code}' " + handshake + marks + " '" + url + "'").out, "403")
        << marks;
  }
}

}  // namespace
}  // namespace plugtest
