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
#include "web/go_http_serve_mux.h"
#include "web/http_faces.h"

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

class BarePlug final : public plgbase::PlgBase {};

template <class T>
utils::Result<utils::ObjectRef> Create(const utils::VariantList&) {
  return {std::make_shared<T>(), {}};
}

struct ReplyOf {
  int status;
  std::string body;
};

ReplyOf Serve(const std::string& path, const std::string& query_id = "", const std::string& json_body = "") {
  Request r;
  r.method = json_body.empty() ? "GET" : "POST";
  r.path = path;
  if (!query_id.empty()) r.query.Add("id", query_id);
  if (!json_body.empty()) {
    r.headers.Set("Content-Type", "application/json");
    platform::http::SetBody(r, json_body);
  }
  ResponseRecorder w;
  gohttp::DefaultHttpHandleMap()->ServeHTTP(w, r);
  return {w.status(), w.body()};
}

class PlgCtrlRoutes : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    utils::RegisterCreate("test.twoface", Create<TwoFacePlug>);
    utils::RegisterCreate("test.do", Create<DoPlug>);
    utils::RegisterCreate("test.bare", Create<BarePlug>);
    RegisterModule();
    for (const auto& [id, type] :
         {std::pair{"two", "test.twoface"}, {"doer", "test.do"}, {"bare", "test.bare"}}) {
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
    const ReplyOf reply = Serve(c.path);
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
    const ReplyOf reply = Serve(c.route, c.query_id, c.body);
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
