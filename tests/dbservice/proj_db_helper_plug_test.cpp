#include "dbservice/proj_db_helper_plug.h"

#include <gtest/gtest.h>

#include "dbservice/db_plugin_fixture.h"
#include "dbservice/db_res_registry.h"
#include "http/plugin_request.h"

namespace db {
namespace {

using dbsvctest::Serve;

class ProjDBHelperPlugTest : public dbsvctest::DBPluginTest {
 protected:
  void SetUp() override {
    DBPluginTest::SetUp();
    dbtest::MustExec(*conn_, {"create table users(id text primary key, name text, kind integer)",
                              "insert into users values('1','a',1)", "insert into users values('2','b',2)"});
    base_ = "/" + plugtest::Name("api") + "/";
    id_ = plugtest::Name("plug");
    prefix_ = plugtest::Name("app") + ".";
    plug_ = std::dynamic_pointer_cast<ProjDBHelperPlug>(plugtest::Load(id_, "db.helper", Conf()));
    ASSERT_TRUE(plug_);
  }
  void TearDown() override {
    plug_.reset();
    plugtest::Unload({id_});
    DBPluginTest::TearDown();
  }
  std::string Conf() const {
    return R"({"api-prefix":")" + base_ + R"(","default-datasourceid":")" + ds_ + R"(","db-res-prefix":")" +
           prefix_ +
           R"(","dbres":{"users":{
             "$sel":{"sql":"select * from users","orderby":"id","args":{"where":{"kind":"kind=$kind$"}}},
             "$update":{"table":"users","keyfields":"id","insertifempty":"id"}}}})";
  }

  std::string base_, id_, prefix_;
  std::shared_ptr<ProjDBHelperPlug> plug_;
};

TEST_F(ProjDBHelperPlugTest, RoutesNameResourcesWithoutPrefix) {
  EXPECT_TRUE(PrjHttpServ::DBResExists(prefix_ + "users"));
  auto reply = Serve("POST", base_ + "users/list", R"({"args":{"kind":"2"}})");
  EXPECT_EQ(reply.json.StringByPath("data.0.name"), "b") << reply.body;
  reply = Serve("GET", base_ + "users/get?id=ignored");
  EXPECT_EQ(reply.json.StringByPath("data.name"), "a") << reply.body;
  // A mistyped operation is refused by its name, never answered as done.
  EXPECT_EQ(Serve("POST", base_ + "users/foo").json.StringByName("msg"), "不支持的操作[/foo]");
  EXPECT_EQ(Serve("POST", base_ + "users/upadte").json.AsInt64("errcode"), 20000);
  reply = Serve("POST", base_ + "users");
  EXPECT_EQ(reply.json.AsInt64("errcode"), 1002);
  EXPECT_EQ(reply.json.StringByName("msg"), "非法的访问,缺少资源ID");
}

TEST_F(ProjDBHelperPlugTest, WritesInsertWhenKeyEmptyAndMakeNewKeys) {
  // No "id": inserted whatever "__type" says; whole values "$newid$" and "$rand_8_key$" become new keys.
  auto reply = Serve("POST", base_ + "users/update", R"({"data":{"name":"$rand_8_key$","kind":3}})");
  EXPECT_EQ(reply.json.AsInt64("upcnt"), 1) << reply.body;
  EXPECT_EQ(One("select length(name) from users where kind=3"), "8");
  reply = Serve("POST", base_ + "users/add?data.kind=4", R"({"name":"$newid$"})");
  EXPECT_EQ(reply.json.AsInt64("upcnt"), 1) << reply.body;
  EXPECT_EQ(One("select length(name) from users where kind=4"), "24");
  // With "id": updated.
  reply = Serve("POST", base_ + "users/add", R"({"id":"1","name":"z"})");
  EXPECT_EQ(One("select name from users where id='1'"), "z") << reply.body;
  EXPECT_EQ(One("select count(*) from users"), "4");
}

TEST_F(ProjDBHelperPlugTest, HookTakesRequestsOverAndIndexFaceServesOperations) {
  plug_->OnBeforeDBCommRequestEvent = [](plgnet::PlgHttpRec&) { return false; };
  EXPECT_EQ(Serve("POST", base_ + "users/list").body, "");
  plug_->OnBeforeDBCommRequestEvent = nullptr;

  platform::http::Request r;
  r.method = "POST";
  r.headers.Set("Content-Type", "application/json");
  platform::http::SetBody(r, R"({"id":"2","name":"y"})");
  platform::http::ResponseRecorder w;
  plgnet::PlgHttpRec rec(&w, &r);
  rec.PlugPath = "/users/update";
  const plgnet::HttpFaceResult result = plug_->OnHttpIndex(rec);
  EXPECT_FALSE(result.err) << result.err.Text();
  EXPECT_EQ(One("select name from users where id='2'"), "y") << w.body();
}

}  // namespace
}  // namespace db
