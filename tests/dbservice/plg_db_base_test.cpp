#include "dbservice/plg_db/plg_db_base.h"

#include <gtest/gtest.h>

#include <atomic>

#include "db/db_conn.h"
#include "dbservice/db_plugin_fixture.h"
#include "dbservice/db_res_registry.h"
#include "platform/http/server.h"
#include "support/eventually.h"
#include "http/plugin_request.h"

namespace plgdb {
namespace {

using dbsvctest::Json;
using dbsvctest::Serve;

class PlgDBBaseTest : public dbsvctest::DBPluginTest {
 protected:
  void SetUp() override {
    DBPluginTest::SetUp();
    dbtest::MustExec(
        *conn_,
        {"create table users(id integer primary key, name text, kind integer, code text, note text)"});
    base_ = "/" + plugtest::Name("db") + "/";
    id_ = plugtest::Name("plug");
    plug_ = std::dynamic_pointer_cast<PlgDBBase>(plugtest::Load(id_, "db.base", Conf()));
    ASSERT_TRUE(plug_);
  }
  void TearDown() override {
    plug_.reset();
    plugtest::Unload({id_});
    DBPluginTest::TearDown();
  }
  std::string Conf() const {
    return R"({"api-prefix":")" + base_ + R"(","default-datasourceid":")" + ds_ + R"(","dbres":{
      "users":{"$sel":{"sql":"select $fields$ from users","fields":"id,name,kind","orderby":"id",
                       "args":{"where":{"kind":"kind=$kind$","name":"name=$name$"}}},
               "$update":{"table":"users","keyfields":"id","insert":{"code":"$newid$"},"update":{"note":"upd"},
                          "ignoreupdatefields":"code","__tracesql":1},
               "$exec":"update users set name=$name$ where id=$id$",
               "bad":{"sql":"update nosuch set a=1","__tracesql":1}},
      "tx":{"$update":{"table":"users","keyfields":"id","trans":"true"}},
      "checked":{"check":{"kind":{"value":"1,2","errcode":401,"msg":"kind?"}},"$sel":{"sql":"select * from users"}}}})";
  }
  void Rows(int n) {
    for (int i = 1; i <= n; ++i) {
      dbtest::MustExec(*conn_, {"insert into users(id,name,kind) values(" + std::to_string(i) + ",'n" +
                                std::to_string(i) + "'," + std::to_string(i % 3) + ")"});
    }
  }

  std::string base_, id_;
  std::shared_ptr<PlgDBBase> plug_;
};

TEST_F(PlgDBBaseTest, PathsChooseResourceAndOperation) {
  Rows(2);
  struct Case {
    std::string method, path;
    std::string want;
  } cases[] = {
      {"POST", "users", R"({"code":-1,"errcode":20000,"msg":"\u8BF7\u6307\u5B9A\u8D44\u6E90ID"})"},
      {"OPTIONS", "users/list", R"({"code":0})"},
      // A mistyped operation is refused by its name, never answered as done.
      {"POST", "users/foo", R"({"code":-1,"errcode":20000,"msg":"\u4E0D\u652F\u6301\u7684\u64CD\u4F5C[/foo]"})"},
      {"POST", "users/insert", R"({"code":-1,"errcode":20000,"msg":"\u4E0D\u652F\u6301\u7684\u64CD\u4F5C[/insert]"})"},
  };
  for (const auto& c : cases) EXPECT_EQ(Serve(c.method, base_ + c.path).body, c.want) << c.path;
  for (const std::string path : {"users/", "users/list", "users/listx"}) {
    const auto reply = Serve("POST", base_ + path, "{}");
    EXPECT_EQ(reply.json.AsInt64("code", -9), 0) << path << reply.body;
    EXPECT_EQ(reply.json.ValueByName("data").Length(), 2) << path;
  }
  EXPECT_EQ(Serve("POST", base_ + "nosuch/list").json.StringByName("msg"), "找不到对应的资源[nosuch]");
}

TEST_F(PlgDBBaseTest, ListPagesCountsFiltersAndSingleRows) {
  Rows(45);
  auto reply = Serve("POST", base_ + "users/list", R"({"page":3,"pagesize":20})");
  EXPECT_EQ(reply.json.ValueByName("data").Length(), 5) << reply.body;
  EXPECT_EQ(reply.json.AsInt64("allcount"), 45);
  EXPECT_EQ(reply.json.AsFloat64("allpage"), 3.0);
  EXPECT_EQ(reply.json.StringByPath("data.0.name"), "n41");

  // URL arguments reach the where rules as texts; "data." parameters do not.
  reply = Serve("POST", base_ + "users/list?args.kind=0&data.name=n3", R"({"orderby":"id desc"})");
  EXPECT_EQ(reply.json.ValueByName("data").Length(), 15) << reply.body;
  EXPECT_EQ(reply.json.StringByPath("data.0.name"), "n45");

  // A value that tries to end the literal stays one literal.
  reply = Serve("POST", base_ + "users/list", R"({"args":{"name":"n1' or '1'='1"}})");
  EXPECT_EQ(reply.json.ValueByName("data").Length(), 0) << reply.body;
  // An order that is not a plain column list falls back to the configured one.
  reply = Serve("POST", base_ + "users/list", R"j({"orderby":"(select 1)","posi":0,"num":1})j");
  EXPECT_EQ(reply.json.StringByPath("data.0.name"), "n1") << reply.body;

  reply = Serve("POST", base_ + "users/list", R"({"__single":"是","args":{"kind":"2"}})");
  EXPECT_EQ(reply.json.StringByPath("data.name"), "n2") << reply.body;
  reply = Serve("POST", base_ + "users/list?__single=row", R"({"args":{"name":"none"}})");
  EXPECT_TRUE(reply.json.ValueByName("row").IsObject()) << reply.body;
  EXPECT_EQ(reply.json.ValueByName("row").Length(), 0);
}

TEST_F(PlgDBBaseTest, WritesWithDefaultsKeysAndTrace) {
  auto reply = Serve("POST", base_ + "users/add",
                     R"({"data":{"id":1,"name":"a","__resid":"x"},"__datasource":")" + ds_ + R"("})");
  EXPECT_EQ(reply.json.AsInt64("upcnt"), 1) << reply.body;
  EXPECT_EQ(One("select length(code) from users where id=1"), "24");
  EXPECT_NE(reply.json.StringByName("tracesql").find("INSERT INTO users"), std::string::npos);

  // Update: "code" is ignored, "note" gets its default, the key is required.
  reply = Serve("POST", base_ + "users/update", R"({"id":1,"name":"b","code":"zzz"})");
  EXPECT_EQ(reply.json.AsInt64("upcnt"), 1) << reply.body;
  EXPECT_EQ(One("select name||','||note||','||length(code) from users where id=1"), "b,upd,24");
  reply = Serve("POST", base_ + "users/update", R"({"name":"c"})");
  EXPECT_EQ(reply.json.AsInt64("errcode"), 20000);
  EXPECT_EQ(reply.json.StringByName("msg"), "更新参数不完整:缺少更新主键对应的值!");

  // Insert-or-update takes each path's preparation; URL "data." parameters set fields.
  reply = Serve("POST", base_ + "users/exupdate?data.name=e", R"({"id":2})");
  EXPECT_EQ(reply.json.AsInt64("upcnt"), 1) << reply.body;
  EXPECT_EQ(One("select name||','||length(code) from users where id=2"), "e,24");
  reply = Serve("POST", base_ + "users/exupdate", R"({"id":2,"name":"f"})");
  EXPECT_EQ(One("select name||','||note from users where id=2"), "f,upd") << reply.body;

  reply = Serve("POST", base_ + "users/batchupdate",
                R"({"list":[{"id":3,"name":"g","__uptype":2},{"id":1,"name":"h","__uptype":1}]})");
  EXPECT_EQ(reply.json.AsInt64("upcnt"), 2) << reply.body;
  EXPECT_EQ(One("select group_concat(name) from (select name from users order by id)"), "h,f,g");

  reply = Serve("POST", base_ + "users/del", R"({"id":3})");
  EXPECT_EQ(reply.json.AsInt64("upcnt"), 1) << reply.body;
  EXPECT_EQ(Serve("POST", base_ + "users/del", "{}").json.StringByName("msg"),
            "更新参数不完整:缺少更新主键对应的值!");
  EXPECT_EQ(One("select count(*) from users"), "2");
}

TEST_F(PlgDBBaseTest, FailedWriteInTransactionLeavesNothingAndReports504) {
  auto reply = Serve("POST", base_ + "tx/batchupdate",
                     R"({"list":[{"id":7,"name":"a","__uptype":2},{"id":7,"name":"b","__uptype":2}]})");
  EXPECT_EQ(reply.json.AsInt64("errcode"), 504) << reply.body;
  EXPECT_EQ(One("select count(*) from users"), "0");
}

// A record that sets no column of its existing row (only its key, or members that are no
// columns) writes nothing: a batch or insert-or-update counts no row for it, as a batch does
// for an update element with nothing to set; a single update refuses it.
TEST_F(PlgDBBaseTest, RecordsWithNothingToWriteAreNotCounted) {
  struct Case {
    std::string path, body;
    int64_t upcnt;      // -1: refused
    std::string table;  // ids and names afterwards
  } cases[] = {
      {"tx/batchupdate", R"({"list":[{"id":2,"nosuchcol":1}]})", 0, "1:n1,2:n2"},
      {"tx/batchupdate", R"({"list":[{"id":2},{"id":3,"name":"c"},{"id":1,"nosuchcol":1,"__uptype":1}]})", 1,
       "1:n1,2:n2,3:c"},
      {"tx/exupdate", R"({"id":2,"nosuchcol":1})", 0, "1:n1,2:n2"},
      {"tx/update", R"({"id":2,"nosuchcol":1})", -1, "1:n1,2:n2"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path + " " + c.body);
    dbtest::MustExec(*conn_, {"delete from users"});
    Rows(2);
    const auto reply = Serve("POST", base_ + c.path, c.body);
    if (c.upcnt >= 0) {
      EXPECT_EQ(reply.body, R"({"upcnt":)" + std::to_string(c.upcnt) + R"(,"code":0})");
    } else {
      EXPECT_EQ(reply.json.AsInt64("errcode"), 20000) << reply.body;
      EXPECT_EQ(reply.json.StringByName("msg"), "记录中没有可写入的字段");
    }
    EXPECT_EQ(One("select group_concat(id||':'||name) from (select * from users order by id)"), c.table);
  }
}

TEST_F(PlgDBBaseTest, ExecFillsArgumentsAndReportsFailures) {
  Rows(2);
  auto reply = Serve("POST", base_ + "users/exec?args.id=2", R"({"name":"x' where 1=1 --"})");
  EXPECT_EQ(reply.body, R"({"upcnt":1,"code":0})");
  EXPECT_EQ(One("select name from users where id=2"), "x' where 1=1 --");
  EXPECT_EQ(One("select name from users where id=1"), "n1");

  reply = Serve("POST", base_ + "users/exec", R"({"__resstep":"bad"})");
  EXPECT_EQ(reply.json.AsInt64("errcode"), 504) << reply.body;
  EXPECT_EQ(reply.json.StringByName("errsql"), "update nosuch set a=1");
  EXPECT_EQ(Serve("POST", base_ + "users/exec", R"({"__resstep":"none"})").json.StringByName("msg"),
            "users对应的none没有进行配置");
}

TEST_F(PlgDBBaseTest, ChecksFailWithoutValueHook) {
  auto reply = Serve("POST", base_ + "checked/list", R"({"args":{"kind":"1"}})");
  EXPECT_EQ(reply.body, R"({"code":-1,"errcode":401,"msg":"kind?"})");
  // Code that embeds the plug-in supplies the values.
  PlgDBQryParam p;
  p.ResID = "checked";
  p.GetParamValFunc = [](std::string_view) { return std::pair{true, utils::Variant("2")}; };
  EXPECT_FALSE(plug_->DBResQryList(p).err);
  EXPECT_TRUE(p.Resp.ValueByName("data").IsArray());
}

TEST_F(PlgDBBaseTest, BasePathMovesAndReleaseRemovesRoutesAndResources) {
  const std::string moved = "/" + plugtest::Name("db2") + "/";
  plugtest::Load(id_, "db.base", R"({"api-prefix":")" + moved + R"("})");
  EXPECT_EQ(Serve("POST", base_ + "users/list").status, 404);
  EXPECT_EQ(Serve("POST", moved + "users/list").json.AsInt64("code", -9), 0);
  EXPECT_TRUE(PrjHttpServ::DBResExists("users"));
  plugtest::Unload({id_});
  EXPECT_EQ(Serve("POST", moved + "users/list").status, 404);
  EXPECT_FALSE(PrjHttpServ::DBResExists("users"));
}

TEST_F(PlgDBBaseTest, StatusFaceShowsHandleLimit) {
  platform::http::Request r;
  platform::http::ResponseRecorder w;
  platform::http::ParseQuery("type=1", r.query);
  plgnet::PlgHttpRec rec(&w, &r);
  plug_->OnHttpStatus(rec);
  EXPECT_EQ(w.body().rfind("max:", 0), 0u) << w.body();
  const int32_t limit = dbutils::GetDBConnBlockMax();
  dbutils::SetDBConnBlockMax(0);
  platform::http::ResponseRecorder w2;
  plgnet::PlgHttpRec rec2(&w2, &r);
  plug_->OnHttpStatus(rec2);
  dbutils::SetDBConnBlockMax(limit);
  EXPECT_EQ(w2.body(), "DBConnBlock is nil");
}

// A resource file that is missing at configuration is downloaded a second later; the reload
// route downloads and registers it again.
TEST_F(PlgDBBaseTest, MissingResourceFileIsDownloadedAndReloadRouteRegistersIt) {
  platform::http::ServerOptions options;
  options.addr = "127.0.0.1:0";
  options.handler = [](platform::http::ResponseWriter& w, platform::http::Request&) {
    w.Write(R"({"list":{"remote":{"$sel":{"sql":"select * from users"}}}})");
  };
  platform::http::Server server(options);
  ASSERT_TRUE(server.Start().Ok());
  const std::string prefix = plugtest::Name("p") + ".";
  plugtest::Load(id_, "db.base",
                 R"({"db-res-file":")" + dir_.File("res.json") + R"(","db-res-prefix":")" + prefix +
                     R"(","db-res-url":"http://127.0.0.1:)" + std::to_string(server.Port()) +
                     R"(/res.json"})");
  EXPECT_TRUE(testsupport::Eventually([&] { return PrjHttpServ::DBResExists(prefix + "remote"); }));
  EXPECT_EQ(Serve("POST", base_ + prefix + "remote/list").json.AsInt64("code", -9), 0);
  PrjHttpServ::DBResCleanEx(PrjHttpServ::kResFromFile, id_);
  EXPECT_EQ(Serve("GET", base_ + "sys/res/reload").body, R"({"code":0,"n":1})");
  EXPECT_TRUE(PrjHttpServ::DBResExists(prefix + "remote"));
}

// An error page from the resource server is answered as the error: the file and the resources
// already loaded stay, also after a restart that reads the file again.
TEST_F(PlgDBBaseTest, FailedReloadKeepsFileAndResources) {
  std::atomic<int> status{200};
  platform::http::ServerOptions options;
  options.addr = "127.0.0.1:0";
  options.handler = [&status](platform::http::ResponseWriter& w, platform::http::Request&) {
    w.WriteHeader(status.load());
    w.Write(status.load() == 200 ? R"({"list":{"remote":{"$sel":{"sql":"select * from users"}}}})" : "<h1>oops</h1>");
  };
  platform::http::Server server(options);
  ASSERT_TRUE(server.Start().Ok());
  const std::string prefix = plugtest::Name("p") + ".";
  const std::string conf = R"({"db-res-file":")" + dir_.File("res.json") + R"(","db-res-prefix":")" + prefix +
                           R"(","db-res-url":"http://127.0.0.1:)" + std::to_string(server.Port()) + R"(/res.json"})";
  plugtest::Load(id_, "db.base", conf);
  ASSERT_TRUE(testsupport::Eventually([&] { return PrjHttpServ::DBResExists(prefix + "remote"); }));
  const std::string good = testsupport::ReadText(dir_.File("res.json"));
  status = 500;
  EXPECT_EQ(Serve("GET", base_ + "sys/res/reload").body, R"({"code":-1,"msg":"500 Internal Server Error"})");
  EXPECT_TRUE(PrjHttpServ::DBResExists(prefix + "remote"));
  EXPECT_EQ(testsupport::ReadText(dir_.File("res.json")), good);
  plugtest::Unload({id_});
  EXPECT_FALSE(PrjHttpServ::DBResExists(prefix + "remote"));
  plugtest::Load(id_, "db.base", conf);  // a restart reads the kept file
  EXPECT_TRUE(PrjHttpServ::DBResExists(prefix + "remote"));
}

}  // namespace
}  // namespace plgdb
