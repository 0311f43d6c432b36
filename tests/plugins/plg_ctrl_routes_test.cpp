// The control service's routes in process, through the default route map: which face of a
// plug-in a path reaches and with what PlugPath and UriAction, the id rules of the status and
// do routes, and what releasing a service through the registry removes and frees.
#include "plugins/core/plg_ctrl_routes.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "foundation/create_factory.h"
#include "host/plg_base.h"
#include "host/plug_registry.h"
#include "platform/http/response_recorder.h"
#include "plugins/core/net_http_plg_ctrl.h"
#include "plugins/net/net_modules.h"
#include "support/eventually.h"
#include "support/tcp_peers.h"
#include "http/route_mux.h"
#include "http/http_faces.h"
#include "http/http_reply.h"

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

class PlgCtrlRoutes : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    utils::RegisterCreate("test.twoface", Create<TwoFacePlug>);
    utils::RegisterCreate("test.do", Create<DoPlug>);
    utils::RegisterCreate("test.readingdo", Create<ReadingDoPlug>);
    utils::RegisterCreate("test.bare", Create<BarePlug>);
    RegisterModule();
    for (const auto& [id, type] :
         {std::pair{"two", "test.twoface"}, {"doer", "test.do"}, {"reader", "test.readingdo"}, {"bare", "test.bare"}}) {
      ASSERT_TRUE(plgbase::innerPlgCheckReloadConf(id, type, SuperValue::NewObject()).err.Ok());
    }
  }
  void SetUp() override { routes = RegisterPlgCtrlRoutes({}); }
  void TearDown() override {
    UnRegisterPlgCtrlRoutes(std::exchange(routes, {}));
    gohttp::UnHandle("/plug/status/workers");
    gohttp::UnHandle("/plug/status/cron");
  }
  std::vector<std::string> routes;
};

TEST_F(PlgCtrlRoutes, PathsReachTheFaceOfTheirAction) {
  struct Case {
    const char* path;
    int status;
    const char* body;
  };
  // POST: the do and reload actions act only on it (see StateChangingRoutesActOnlyOnPost).
  const Case cases[] = {
      {"/plug/two", 200, R"({"face":"index","path":"","action":""})"},
      {"/plug/two/", 200, R"({"face":"index","path":"/","action":""})"},
      {"/plug/two/Status/extra", 200, R"({"code":-1,"errcode":7,"msg":"status /Status/extra Status"})"},
      {"/plug/two/STATUS", 200, R"({"code":-1,"errcode":7,"msg":"status /STATUS STATUS"})"},
      // No do or reload face, or another word: the index face.
      {"/plug/two/do", 200, R"({"face":"index","path":"/do","action":"do"})"},
      {"/plug/two/reload/x", 200, R"({"face":"index","path":"/reload/x","action":"reload"})"},
      {"/plug/two/other", 200, R"({"face":"index","path":"/other","action":"other"})"},
      {"/plug/two//status", 200, R"({"face":"index","path":"//status","action":""})"},
      {"/plug/doer/Do/1", 200, R"({"face":"do","path":"/Do/1","action":"Do"})"},
      {"/plug/doer", 503, "plug:doer not support IHttpIndex\n"},
      {"/plug/doer/status", 503, "plug:doer not support IHttpIndex\n"},
      {"/plug/nosuch/do", 404, "plug:nosuch not found!\n"},
      {"/plug/", 503, "invalid url()!\n"},
  };
  for (const Case& c : cases) {
    const ReplyOf reply = Serve(c.path, "", "", kPost);
    EXPECT_EQ(reply.status, c.status) << c.path;
    EXPECT_EQ(reply.body, c.body) << c.path;
  }
}

TEST_F(PlgCtrlRoutes, StatusAndDoTakeTheIdFromTheBodyFirst) {
  struct Case {
    const char* route;
    const char* query_id;
    const char* body;
    int status;
    const char* reply;
  };
  const Case cases[] = {
      {"/plug/status", "two", "", 200, R"({"code":-1,"errcode":7,"msg":"status  "})"},
      {"/plug/status", "nosuch", R"({"id":"two"})", 200, R"({"code":-1,"errcode":7,"msg":"status  "})"},
      {"/plug/status", "doer", "", 503, "plug:doer not support IHttpStatus\n"},
      {"/plug/status", "nosuch", "", 503, "plug:nosuch not found!\n"},
      {"/plug/do", "doer", "", 200, R"({"face":"do","path":"","action":""})"},
      {"/plug/do", "", R"({"id":"doer"})", 200, R"({"face":"do","path":"","action":""})"},
      {"/plug/do", "bare", "", 503, "plug:bare not support IHttpDo\n"},
      {"/plug/do", "", "", 503, "plug: not found!\n"},
  };
  for (const Case& c : cases) {
    const ReplyOf reply = Serve(c.route, c.query_id, c.body, kPost);
    EXPECT_EQ(reply.status, c.status) << c.route << " " << c.query_id << " " << c.body;
    EXPECT_EQ(reply.body, c.reply) << c.route << " " << c.query_id << " " << c.body;
  }
}

TEST_F(PlgCtrlRoutes, SysCmdRefusesCommandRunnersBeforeLoadingAnything) {
  struct Case {
    const char* body;
    const char* type;
  };
  const Case cases[] = {
      {R"({"id":"sh1","type":"core.shellrunner","conf":{"cmd-line":"touch x"}})", "core.shellrunner"},
      {R"({"id":"sh2","conf":{"type":"core.shellrunner.v0"}})", "core.shellrunner.v0"},
      // One runner in a list refuses the list: the bare item before it is not loaded either.
      {R"([{"id":"early","type":"test.bare"},{"id":"sh3","type":"core.shellrunner"}])", "core.shellrunner"},
  };
  for (const Case& c : cases) {
    const ReplyOf reply = Serve("/sys/cmd", "", c.body);
    EXPECT_EQ(reply.status, 200) << c.body;
    const SuperValue parsed = wrapper::NewSVObjectFromBufIfErrThenNew(reply.body);
    EXPECT_EQ(parsed.AsInt("code"), -1) << reply.body;
    EXPECT_EQ(parsed.AsInt("errcode"), 503) << reply.body;
    EXPECT_EQ(parsed.AsString("msg"), std::string("[") + c.type + "]类型的插件不能由命令消息配置") << reply.body;
  }
  for (const char* id : {"sh1", "sh2", "sh3", "early"}) EXPECT_EQ(plgbase::FindPluginByID(id), nullptr) << id;
  EXPECT_EQ(Serve("/sys/cmd", "", R"({"id":"late","type":"test.bare"})").status, 200);
  EXPECT_NE(plgbase::FindPluginByID("late"), nullptr);
}

TEST_F(PlgCtrlRoutes, StateChangingRoutesActOnlyOnPostFromNoOtherSite) {
  struct Case {
    const char* method;
    const char* path;
    const char* query_id;
    const char* origin;
    int status;
  };
  const Case cases[] = {
      {"GET", "/sys/cmd", "", "", 405},
      {"HEAD", "/sys/cmd", "", "", 405},
      {"OPTIONS", "/sys/cmd", "", "http://evil.example", 405},
      {"GET", "/sys/reload", "", "", 405},
      {"GET", "/plug/doer/do", "", "", 405},
      {"PUT", "/plug/doer/do", "", "", 405},
      {"GET", "/plug/do", "doer", "", 405},
      {"GET", "/plug/two/reload", "", "", 405},  // the index face answers the action "reload"
      {"POST", "/sys/cmd", "", "http://evil.example", 403},
      {"POST", "/sys/reload", "", "http://evil.example", 403},
      {"POST", "/plug/doer/do", "", "http://evil.example", 403},
      {"POST", "/plug/do", "doer", "http://evil.example", 403},
      // Faces that read answer any method, from anywhere (a page elsewhere cannot read them).
      {"GET", "/plug/two/do", "", "", 200},  // no do face: the index face reads
      {"GET", "/plug/reader/do", "", "", 200},
      {"GET", "/plug/do", "reader", "", 200},
      {"POST", "/plug/do", "reader", "http://evil.example", 200},
      {"GET", "/plug/two", "", "", 200},
      {"GET", "/plug/status", "", "", 200},
      {"GET", "/plug/status/workers", "", "", 200},
      {"GET", "/plug/status/cron", "", "", 200},
      {"GET", "/plug/changed", "", "", 200},
      {"POST", "/plug/doer/do", "", "", 200},
      {"POST", "/plug/do", "doer", "", 200},
  };
  for (const Case& c : cases) {
    const ReplyOf reply = Serve(c.path, c.query_id, "", {.method = c.method, .origin = c.origin});
    const std::string label = std::string(c.method) + " " + c.path + " " + c.query_id + " " + c.origin;
    EXPECT_EQ(reply.status, c.status) << label;
    if (c.status == 405) {
      EXPECT_EQ(reply.body, "405 Method Not Allowed\n") << label;
      EXPECT_EQ(reply.headers.Get("Allow"), "POST") << label;
    } else if (c.status == 403) {
      EXPECT_EQ(reply.body, "403 Forbidden: cross-origin request\n") << label;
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
  struct Case {
    const char* route;
    const char* query_id;
    const char* body;
    Call call;
    int status;
    const char* reply;
  };
  const Case cases[] = {
      {"/sys/cmd", "", R"({"id":"cut","type":"test.bare","conf":)", kPost, 400,
       R"({"code":-1,"errcode":400,"msg":"请求体不是有效的JSON(位置38): 解析在数据处发生错误：缺少对象的结束返回符}"})"},
      {"/sys/cmd", "", R"([{"id":"cut2","type":"test.bare"} x])", kPost, 400,
       R"({"code":-1,"errcode":400,"msg":"请求体不是有效的JSON(位置34): 解析在数据 x]处发生错误：缺少值分隔符,"})"},
      {"/sys/cmd", "", "", {.method = "POST", .body = true}, 400, R"({"code":-1,"errcode":400,"msg":"请求体为空"})"},
      {"/sys/cmd", "", "", {.method = "POST", .content_type = ""}, 400,
       R"({"code":-1,"errcode":400,"msg":"请求体为空"})"},
      {"/sys/cmd", "", R"({"id":"plain","type":"test.bare"})", {.method = "POST", .content_type = "text/plain; a=json"},
       415, R"({"code":-1,"errcode":415,"msg":"请求体须为JSON(Content-Type: application/json), 收到:text/plain; a=json"})"},
      {"/sys/cmd", "", R"({"id":"form","type":"test.bare"})",
       {.method = "POST", .content_type = "application/x-www-form-urlencoded"}, 415,
       R"({"code":-1,"errcode":415,"msg":"请求体须为JSON(Content-Type: application/json), 收到:application/x-www-form-urlencoded"})"},
      // Routes whose body is optional: a JSON body that does not parse is refused, another type
      // is not read, and no body is no fault.
      {"/plug/do", "doer", "{", kPost, 400,
       R"({"code":-1,"errcode":400,"msg":"请求体不是有效的JSON(位置1): 解析在数据处发生错误：缺少对象的结束返回符}"})"},
      {"/plug/reader/do", "", "nope", {.method = "GET"}, 400,
       R"({"code":-1,"errcode":400,"msg":"请求体不是有效的JSON(位置0): 无效的Json格式"})"},
      {"/plug/reader/do", "", R"({"a":1})", {.method = "GET", .content_type = "text/plain"}, 200, "列表 {}"},
      {"/plug/reader/do", "", R"({"a":1})", {.method = "GET"}, 200, R"(列表 {"a":1})"},
      {"/plug/reader/do", "", "", {.method = "GET", .body = true}, 200, "列表 {}"},
  };
  // The replies escape what is not ASCII: envelopes compared member by member, texts as they are.
  const auto same_form = [](const std::string& body) {
    auto [json, err] = wrapper::NewSVFromBuf(body);
    if (err || !json.IsObject()) return body;
    return std::to_string(json.AsInt("code")) + " " + std::to_string(json.AsInt("errcode")) + " " + json.AsString("msg");
  };
  for (const Case& c : cases) {
    const ReplyOf reply = Serve(c.route, c.query_id, c.body, c.call);
    EXPECT_EQ(reply.status, c.status) << c.route << " " << c.body;
    EXPECT_EQ(same_form(reply.body), same_form(c.reply)) << c.route << " " << c.body;
  }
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
  const uint16_t port = tcptest::FreePort();
  SuperValue conf = SuperValue::NewObject();
  conf.SetString("addr", "127.0.0.1:" + std::to_string(port));
  ASSERT_TRUE(plgbase::innerPlgCheckReloadConf("ctl2", kPlgCtrlType, conf).err.Ok());
  ASSERT_TRUE(testsupport::Eventually([&] { return tcptest::Accepts(port); }));
  ASSERT_TRUE(plgbase::innerPlgCheckReloadConf("ctl2", "NONE", SuperValue::NewObject()).err.Ok());
  EXPECT_FALSE(tcptest::Accepts(port));
  const auto map = gohttp::DefaultHttpHandleMap();
  for (const char* kept : {"/plug/x", "/sys/cmd", "/sys/reload", "/plug/status", "/plug/do", "/plug/changed"}) {
    EXPECT_TRUE(map->Match(kept)) << kept;
  }
}

TEST_F(PlgCtrlRoutes, ReleasingTheServiceRemovesSixRoutesAndFreesItsPort) {
  TearDown();  // the service registers the routes itself
  const uint16_t port = tcptest::FreePort();
  SuperValue conf = SuperValue::NewObject();
  conf.SetString("addr", "127.0.0.1:" + std::to_string(port));
  ASSERT_TRUE(plgbase::innerPlgCheckReloadConf("ctl", kPlgCtrlType, conf).err.Ok());
  ASSERT_TRUE(testsupport::Eventually([&] { return tcptest::Accepts(port); }));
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
