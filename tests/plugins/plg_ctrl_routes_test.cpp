// The control service's routes in process, through the default route map: which face of a
// plug-in a path reaches and with what PlugPath and UriAction, the id rules of the status and
// do routes, and what releasing a service through the registry removes and frees.
#include "plugins/core/plg_ctrl_routes.h"

#include <gtest/gtest.h>

#include <span>
#include <string>
#include <utility>
#include <vector>

#include "foundation/registry/create_factory.h"
#include "host/bases/plg_base.h"
#include "host/plugs/plug_registry.h"
#include "http/http_faces.h"
#include "http/http_reply.h"
#include "http/route_mux.h"
#include "platform/http/response_recorder.h"
#include "plugins/core/core_modules.h"
#include "plugins/core/net_http_plg_ctrl.h"
#include "plugins/net/net_modules.h"
#include "support/eventually.h"
#include "support/tcp_peers.h"

namespace plgnet {
namespace {

using platform::http::Request;
using platform::http::ResponseRecorder;
using wrapper::SuperValue;

// Where a face was reached: its name, PlugPath and UriAction.
SuperValue Reached(const char* face, const PlgHttpRec& rec) {
  SuperValue v = SuperValue::NewObject();
  v.SetString("face", face);
  v.SetString("path", rec.PlugPath);
  v.SetString("action", rec.UriAction);
  return v;
}

// Index and status faces, no do or reload face. The status face fails, so that the error
// envelope shows too.
class TwoFacePlug final : public plgbase::PlgBase, public IHttpIndex, public IHttpStatus {
 public:
  HttpFaceResult OnHttpIndex(PlgHttpRec& rec) override { return {Reached("index", rec), 0, {}}; }
  HttpFaceResult OnHttpStatus(PlgHttpRec& rec) override {
    return {{}, 7, utils::Error::New("status " + rec.PlugPath + " " + rec.UriAction)};
  }
};

class DoPlug final : public plgbase::PlgBase, public IHttpDo {
 public:
  HttpFaceResult OnHttpDo(PlgHttpRec& rec) override { return {Reached("do", rec), 0, {}}; }
};

// A do face that only reads, answering a text page and granting cross-origin access itself.
class ReadingDoPlug final : public plgbase::PlgBase, public IHttpDo {
 public:
  HttpFaceResult OnHttpDo(PlgHttpRec& rec) override {
    PrjHttpUtils::AllowCrossAccessSet(rec.RespW);
    rec.ResponseText("列表 " + rec.Req.AsJSONBytes(true));
    return {};
  }
  bool DoChangesState() const override { return false; }
};

class BarePlug final : public plgbase::PlgBase {};

template <class T>
utils::Result<utils::ObjectRef> Create(const utils::VariantList&) {
  return {std::make_shared<T>(), {}};
}

struct ReplyOf {
  int status;
  std::string body;
  platform::http::Headers headers;
};

// A request as a browser or curl would send it: GET unless a body or a method is given.
struct Call {
  std::string method = {};
  std::string content_type = "application/json";
  std::string origin = {};  // "Origin", with "Sec-Fetch-Site: cross-site"
  bool body = false;        // send json_body even when it is empty
};

ReplyOf Serve(const std::string& path, const std::string& query_id = "", const std::string& json_body = "",
              const Call& call = {}) {
  Request r;
  r.method = !call.method.empty() ? call.method : (json_body.empty() && !call.body ? "GET" : "POST");
  r.path = path;
  r.headers.Set("Host", "127.0.0.1:1");
  if (!query_id.empty()) r.query.Add("id", query_id);
  if (!json_body.empty() || call.body) {
    if (!call.content_type.empty()) r.headers.Set("Content-Type", call.content_type);
    platform::http::SetBody(r, json_body);
  }
  if (!call.origin.empty()) {
    r.headers.Set("Origin", call.origin);
    r.headers.Set("Sec-Fetch-Site", "cross-site");
  }
  ResponseRecorder w;
  gohttp::DefaultHttpHandleMap()->ServeHTTP(w, r);
  return {w.status(), w.body(), w.headers()};
}

const Call kPost{.method = "POST"};

// One request of a table and what it must be answered: the status, and the body unless reply is
// null.
struct Exchange {
  const char* path;
  const char* query_id = "";
  const char* body = "";
  Call call = kPost;
  int status;
  const char* reply = nullptr;
};

std::string Label(const Exchange& e) {
  return e.call.method + " " + e.path + " id=" + e.query_id + " " + e.body + " " + e.call.origin;
}

std::string Verbatim(const std::string& body) { return body; }

// Serves every exchange and checks its status and body, both bodies in the given form; the
// replies, for further checks.
std::vector<ReplyOf> ExpectReplies(std::span<const Exchange> exchanges,
                                   std::string (*form)(const std::string&) = Verbatim) {
  std::vector<ReplyOf> replies;
  for (const Exchange& e : exchanges) {
    ReplyOf reply = Serve(e.path, e.query_id, e.body, e.call);
    EXPECT_EQ(reply.status, e.status) << Label(e);
    if (e.reply != nullptr) {
      EXPECT_EQ(form(reply.body), form(e.reply)) << Label(e);
    }
    replies.push_back(std::move(reply));
  }
  return replies;
}

class PlgCtrlRoutes : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    utils::RegisterCreate("test.twoface", Create<TwoFacePlug>, utils::ForOutsideDoors());
    utils::RegisterCreate("test.do", Create<DoPlug>, utils::ForOutsideDoors());
    utils::RegisterCreate("test.readingdo", Create<ReadingDoPlug>, utils::ForOutsideDoors());
    utils::RegisterCreate("test.bare", Create<BarePlug>, utils::ForOutsideDoors());
    RegisterModule();
    plgcore::RegisterModule();  // the command runners, which "/sys/cmd" refuses
    core::RegisterModule();
    for (const auto& [id, type] :
         {std::pair{"two", "test.twoface"}, {"doer", "test.do"}, {"reader", "test.readingdo"}, {"bare", "test.bare"}}) {
      ASSERT_TRUE(plgbase::innerPlgCheckReloadConf(id, type, SuperValue::NewObject()).err.Ok());
    }
  }
  void SetUp() override { routes = RegisterPlgCtrlRoutes({}, owner); }
  void TearDown() override {
    UnRegisterPlgCtrlRoutes(std::exchange(routes, {}), owner);
    gohttp::UnHandle("/plug/status/workers", owner);
    gohttp::UnHandle("/plug/status/cron", owner);
  }
  // Loads a control service of the given id on a free port of 127.0.0.1 (*port) and waits until
  // it accepts.
  static void StartControlService(const char* id, uint16_t* port) {
    *port = tcptest::FreePort();
    SuperValue conf = SuperValue::NewObject();
    conf.SetString("addr", "127.0.0.1:" + std::to_string(*port));
    ASSERT_TRUE(plgbase::innerPlgCheckReloadConf(id, kPlgCtrlType, conf).err.Ok()) << id;
    ASSERT_TRUE(testsupport::Eventually([&] { return tcptest::Accepts(*port); })) << id;
  }
  std::vector<std::string> routes;
  const gohttp::RouteOwner owner = gohttp::RouteOwner::ForControlRoutes();
};

TEST_F(PlgCtrlRoutes, PathsReachTheFaceOfTheirAction) {
  // POST: the do and reload actions act only on it (see StateChangingRoutesActOnlyOnPost).
  const Exchange exchanges[] = {
      {"/plug/two", "", "", kPost, 200, R"({"face":"index","path":"","action":""})"},
      {"/plug/two/", "", "", kPost, 200, R"({"face":"index","path":"/","action":""})"},
      {"/plug/two/Status/extra", "", "", kPost, 200,
       R"({"code":-1,"errcode":7,"msg":"status /Status/extra Status"})"},
      {"/plug/two/STATUS", "", "", kPost, 200, R"({"code":-1,"errcode":7,"msg":"status /STATUS STATUS"})"},
      // No do or reload face, or another word: the index face.
      {"/plug/two/do", "", "", kPost, 200, R"({"face":"index","path":"/do","action":"do"})"},
      {"/plug/two/reload/x", "", "", kPost, 200, R"({"face":"index","path":"/reload/x","action":"reload"})"},
      {"/plug/two/other", "", "", kPost, 200, R"({"face":"index","path":"/other","action":"other"})"},
      {"/plug/two//status", "", "", kPost, 200, R"({"face":"index","path":"//status","action":""})"},
      {"/plug/doer/Do/1", "", "", kPost, 200, R"({"face":"do","path":"/Do/1","action":"Do"})"},
      {"/plug/doer", "", "", kPost, 503, "plug:doer not support IHttpIndex\n"},
      {"/plug/doer/status", "", "", kPost, 503, "plug:doer not support IHttpIndex\n"},
      {"/plug/nosuch/do", "", "", kPost, 404, "plug:nosuch not found!\n"},
      {"/plug/", "", "", kPost, 503, "invalid url()!\n"},
  };
  ExpectReplies(exchanges);
}

TEST_F(PlgCtrlRoutes, StatusAndDoTakeTheIdFromTheBodyFirst) {
  const Exchange exchanges[] = {
      {"/plug/status", "two", "", kPost, 200, R"({"code":-1,"errcode":7,"msg":"status  "})"},
      {"/plug/status", "nosuch", R"({"id":"two"})", kPost, 200,
       R"({"code":-1,"errcode":7,"msg":"status  "})"},
      {"/plug/status", "doer", "", kPost, 503, "plug:doer not support IHttpStatus\n"},
      {"/plug/status", "nosuch", "", kPost, 503, "plug:nosuch not found!\n"},
      {"/plug/do", "doer", "", kPost, 200, R"({"face":"do","path":"","action":""})"},
      {"/plug/do", "", R"({"id":"doer"})", kPost, 200, R"({"face":"do","path":"","action":""})"},
      {"/plug/do", "bare", "", kPost, 503, "plug:bare not support IHttpDo\n"},
      {"/plug/do", "", "", kPost, 503, "plug: not found!\n"},
  };
  ExpectReplies(exchanges);
}

TEST_F(PlgCtrlRoutes, SysCmdRefusesCommandRunnersBeforeLoadingAnything) {
  struct Case {
    const char* body;
    const char* id;
    const char* type;
  };
  const Case cases[] = {
      {R"({"id":"sh1","type":"core.shellrunner","conf":{"cmd-line":"touch x"}})", "sh1", "core.shellrunner"},
      {R"({"id":"sh2","conf":{"type":"core.shellrunner.v0"}})", "sh2", "core.shellrunner.v0"},
      // One runner in a list refuses the list: the bare item before it is not loaded either.
      {R"([{"id":"early","type":"test.bare"},{"id":"sh3","type":"core.shellrunner"}])", "sh3",
       "core.shellrunner"},
  };
  for (const Case& c : cases) {
    const ReplyOf reply = Serve("/sys/cmd", "", c.body);
    EXPECT_EQ(reply.status, 200) << c.body;
    const SuperValue parsed = wrapper::NewSVObjectFromBufIfErrThenNew(reply.body);
    EXPECT_EQ(parsed.AsInt("code"), -1) << reply.body;
    EXPECT_EQ(parsed.AsInt("errcode"), 503) << reply.body;
    EXPECT_EQ(parsed.AsString("msg"), std::string("nothing of the batch was loaded: [") + c.id +
                                          "] was refused: [" + c.type + "]类型的插件不能由命令消息配置")
        << reply.body;
  }
  for (const char* id : {"sh1", "sh2", "sh3", "early"}) EXPECT_EQ(plgbase::FindPluginByID(id), nullptr) << id;
  EXPECT_EQ(Serve("/sys/cmd", "", R"({"id":"late","type":"test.bare"})").status, 200);
  EXPECT_NE(plgbase::FindPluginByID("late"), nullptr);
}

TEST_F(PlgCtrlRoutes, StateChangingRoutesActOnlyOnPostFromNoOtherSite) {
  constexpr char kNotAllowed[] = "405 Method Not Allowed\n";
  constexpr char kCrossOrigin[] = "403 Forbidden: cross-origin request\n";
  const Call get{.method = "GET"};
  const Call evil_post{.method = "POST", .origin = "http://evil.example"};
  const Exchange exchanges[] = {
      {"/sys/cmd", "", "", get, 405, kNotAllowed},
      {"/sys/cmd", "", "", {.method = "HEAD"}, 405, kNotAllowed},
      // A preflight from another site: refused by the route's class before the method is looked at.
      {"/sys/cmd", "", "", {.method = "OPTIONS", .origin = "http://evil.example"}, 403, kCrossOrigin},
      {"/sys/cmd", "", "", {.method = "OPTIONS"}, 405, kNotAllowed},
      {"/sys/reload", "", "", get, 405, kNotAllowed},
      {"/plug/doer/do", "", "", get, 405, kNotAllowed},
      {"/plug/doer/do", "", "", {.method = "PUT"}, 405, kNotAllowed},
      {"/plug/do", "doer", "", get, 405, kNotAllowed},
      {"/plug/two/reload", "", "", get, 405, kNotAllowed},  // the index face answers the action "reload"
      {"/sys/cmd", "", "", evil_post, 403, kCrossOrigin},
      {"/sys/reload", "", "", evil_post, 403, kCrossOrigin},
      {"/plug/doer/do", "", "", evil_post, 403, kCrossOrigin},
      {"/plug/do", "doer", "", evil_post, 403, kCrossOrigin},
      // From another site, every method of what changes state is refused as cross-origin.
      {"/plug/doer/do", "", "", {.method = "GET", .origin = "http://evil.example"}, 403, kCrossOrigin},
      {"/plug/two/reload", "", "", {.method = "GET", .origin = "http://evil.example"}, 403, kCrossOrigin},
      {"/sys/reload", "", "", {.method = "GET", .origin = "http://evil.example"}, 403, kCrossOrigin},
      // Faces that read answer any method, from anywhere (a page elsewhere cannot read them).
      {"/plug/two/do", "", "", get, 200},  // no do face: the index face reads
      {"/plug/reader/do", "", "", get, 200},
      {"/plug/do", "reader", "", get, 200},
      {"/plug/do", "reader", "", evil_post, 200},
      {"/plug/two", "", "", get, 200},
      {"/plug/status", "", "", get, 200},
      {"/plug/status/workers", "", "", get, 200},
      {"/plug/status/cron", "", "", get, 200},
      {"/plug/changed", "", "", get, 200},
      {"/plug/doer/do", "", "", kPost, 200},
      {"/plug/do", "doer", "", kPost, 200},
  };
  const std::vector<ReplyOf> replies = ExpectReplies(exchanges);
  for (size_t i = 0; i < replies.size(); ++i) {
    if (exchanges[i].status == 405) {
      EXPECT_EQ(replies[i].headers.Get("Allow"), "POST") << Label(exchanges[i]);
    }
  }
  // Nothing refused was loaded: a GET of "/sys/cmd" with an item in its body creates nothing.
  EXPECT_EQ(Serve("/sys/cmd", "", R"({"id":"by-get","type":"test.bare"})", {.method = "GET"}).status, 405);
  EXPECT_EQ(plgbase::FindPluginByID("by-get"), nullptr);
}

TEST_F(PlgCtrlRoutes, RepliesGrantNoCrossOriginAccess) {
  // The module's cross-origin switch on, and a face that grants access itself: control replies
  // still carry no grant, refusals neither.
  SetReplyAllowCross(true);
  const std::pair<const char*, const char*> calls[] = {
      {"/plug/reader/do", "GET"}, {"/plug/two", "GET"},  {"/plug/status", "GET"},
      {"/plug/doer/do", "GET"},   {"/sys/cmd", "OPTIONS"}, {"/plug/nosuch", "GET"},
  };
  for (const auto& [path, method] : calls) {
    const ReplyOf reply = Serve(path, "", "", {.method = method});
    for (const auto& [name, value] : reply.headers.Fields()) {
      EXPECT_FALSE(name.starts_with("Access-Control-")) << path << " " << name << ": " << value;
    }
  }
  SetReplyAllowCross(false);
}

TEST_F(PlgCtrlRoutes, BodiesThatAreNoJsonAreAnsweredWithTheirFault) {
  const Exchange exchanges[] = {
      {"/sys/cmd", "", R"({"id":"cut","type":"test.bare","conf":)", kPost, 400,
       R"({"code":-1,"errcode":400,"msg":"请求体不是有效的JSON(位置38): 解析在数据处发生错误：缺少对象的结束返回符}"})"},
      {"/sys/cmd", "", R"([{"id":"cut2","type":"test.bare"} x])", kPost, 400,
       R"({"code":-1,"errcode":400,"msg":"请求体不是有效的JSON(位置34): 解析在数据 x]处发生错误：缺少值分隔符,"})"},
      {"/sys/cmd",
       "",
       "",
       {.method = "POST", .body = true},
       400,
       R"({"code":-1,"errcode":400,"msg":"请求体为空"})"},
      {"/sys/cmd",
       "",
       "",
       {.method = "POST", .content_type = ""},
       400,
       R"({"code":-1,"errcode":400,"msg":"请求体为空"})"},
      {"/sys/cmd",
       "",
       R"({"id":"plain","type":"test.bare"})",
       {.method = "POST", .content_type = "text/plain; a=json"},
       415,
       R"({"code":-1,"errcode":415,"msg":"请求体须为JSON(Content-Type: application/json), 收到:text/plain; a=json"})"},
      {"/sys/cmd",
       "",
       R"({"id":"form","type":"test.bare"})",
       {.method = "POST", .content_type = "application/x-www-form-urlencoded"},
       415,
       R"({"code":-1,"errcode":415,"msg":"请求体须为JSON(Content-Type: application/json), 收到:application/x-www-form-urlencoded"})"},
      // Routes whose body is optional: a JSON body that does not parse is refused, another type
      // is not read, and no body is no fault.
      {"/plug/do", "doer", "{", kPost, 400,
       R"({"code":-1,"errcode":400,"msg":"请求体不是有效的JSON(位置1): 解析在数据处发生错误：缺少对象的结束返回符}"})"},
      {"/plug/reader/do",
       "",
       "nope",
       {.method = "GET"},
       400,
       R"({"code":-1,"errcode":400,"msg":"请求体不是有效的JSON(位置0): 无效的Json格式"})"},
      {"/plug/reader/do", "", R"({"a":1})", {.method = "GET", .content_type = "text/plain"}, 200, "列表 {}"},
      {"/plug/reader/do", "", R"({"a":1})", {.method = "GET"}, 200, R"(列表 {"a":1})"},
      {"/plug/reader/do", "", "", {.method = "GET", .body = true}, 200, "列表 {}"},
  };
  // The replies escape what is not ASCII: envelopes compared member by member, texts as they are.
  ExpectReplies(exchanges, [](const std::string& body) {
    auto [json, err] = wrapper::NewSVFromBuf(body);
    if (err || !json.IsObject()) return body;
    return std::to_string(json.AsInt("code")) + " " + std::to_string(json.AsInt("errcode")) + " " + json.AsString("msg");
  });
  for (const char* id : {"cut", "cut2", "plain", "form"}) EXPECT_EQ(plgbase::FindPluginByID(id), nullptr) << id;
}

TEST_F(PlgCtrlRoutes, TextPagesSayTheyAreUtf8Text) {
  for (const char* path : {"/plug/status/workers", "/plug/status/cron", "/plug/status", "/plug/reader/do"}) {
    const ReplyOf reply = Serve(path);
    EXPECT_EQ(reply.status, 200) << path;
    EXPECT_EQ(reply.headers.Get("Content-Type"), "text/plain; charset=utf-8") << path;
  }
}

TEST_F(PlgCtrlRoutes, ASecondServiceRemovesOnlyTheRoutesItRegistered) {
  EXPECT_EQ(routes, (std::vector<std::string>{"/plug/", "/sys/cmd", "/sys/reload", "/plug/status", "/plug/do",
                                              "/plug/changed"}));
  uint16_t port = 0;
  ASSERT_NO_FATAL_FAILURE(StartControlService("ctl2", &port));
  ASSERT_TRUE(plgbase::innerPlgCheckReloadConf("ctl2", "NONE", SuperValue::NewObject()).err.Ok());
  EXPECT_FALSE(tcptest::Accepts(port));
  const auto map = gohttp::DefaultHttpHandleMap();
  for (const char* kept : {"/plug/x", "/sys/cmd", "/sys/reload", "/plug/status", "/plug/do", "/plug/changed"}) {
    EXPECT_TRUE(map->Match(kept)) << kept;
  }
}

TEST_F(PlgCtrlRoutes, ReleasingTheServiceRemovesSixRoutesAndFreesItsPort) {
  TearDown();  // the service registers the routes itself
  uint16_t port = 0;
  ASSERT_NO_FATAL_FAILURE(StartControlService("ctl", &port));
  const auto map = gohttp::DefaultHttpHandleMap();
  ASSERT_TRUE(map->Match("/sys/cmd"));

  ASSERT_TRUE(plgbase::innerPlgCheckReloadConf("ctl", "NONE", SuperValue::NewObject()).err.Ok());
  // Released means closed: the port is free as soon as the load returns.
  EXPECT_FALSE(tcptest::Accepts(port));
  for (const char* gone :
       {"/plug/x", "/sys/cmd", "/sys/reload", "/plug/status", "/plug/do", "/plug/changed"}) {
    EXPECT_FALSE(map->Match(gone)) << gone;
  }
  EXPECT_TRUE(map->Match("/plug/status/workers"));
  EXPECT_TRUE(map->Match("/plug/status/cron"));
}

}  // namespace
}  // namespace plgnet
