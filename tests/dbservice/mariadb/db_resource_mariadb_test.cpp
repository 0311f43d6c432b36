#include <gtest/gtest.h>

#include "db/data_source.h"
#include "db/db_fixture.h"
#include "dbservice/db_plugin_fixture.h"

namespace plgdb {
namespace {

using dbsvctest::Json;
using dbsvctest::Serve;

// Values that try to leave their literal with a backslash before the quote, which MySQL reads
// as an escape, stay values: in quoted markers, in bare markers and in written records.
TEST(DBResourceMariadbTest, BackslashQuoteValuesStayLiterals) {
  dbtest::MariadbServer server;
  PLG_REQUIRE_MARIADB(server);
  dbsvctest::InitDBModules();
  const std::string ds = plugtest::Name("ds");
  PrjDBUtils::LoadDataSourceConfig(
      Json(R"([{"id":")" + ds + R"(","connstring":")" + server.Dsn() + R"(","drivername":"mysql"}])"));
  auto conn = dbtest::OpenConn("mysql", server.Dsn(), "mysql");
  ASSERT_TRUE(conn);
  dbtest::MustExec(*conn, {"drop table if exists plgsvc_users",
                           "create table plgsvc_users(id int primary key, name varchar(64))",
                           "insert into plgsvc_users values(1,'a'),(2,'b'),(3,'c')"});
  const std::string base = "/" + plugtest::Name("db") + "/";
  const std::string id = plugtest::Name("plug");
  plugtest::Load(id, "db.base",
                 R"({"api-prefix":")" + base + R"(","default-datasourceid":")" + ds + R"(","dbres":{
      "u":{"$sel":{"sql":"select $fields$ from plgsvc_users where name='$q$' or name=$b$","orderby":"id","fields":"id,name",
                   "args":{"conf":{"q":{},"b":{}}}},
           "$exec":"update plgsvc_users set name='$n$' where id=$id$",
           "$update":{"table":"plgsvc_users","keyfields":"id"}}}})");

  const std::string evil = R"(x\\' or 1=1 -- )";  // JSON for the text x\' or 1=1 --
  auto reply = Serve("POST", base + "u/list",
                     R"({"args":{"q":")" + evil + R"(","b":")" + evil + R"("},"page":1,"pagesize":2})");
  EXPECT_EQ(reply.json.AsInt64("code", -9), 0) << reply.body;
  EXPECT_EQ(reply.json.ValueByName("data").Length(), 0) << reply.body;
  reply = Serve("POST", base + "u/list", R"({"page":2,"pagesize":2,"args":{"q":"c"}})");
  EXPECT_EQ(reply.json.AsInt64("allcount"), 1) << reply.body;

  reply = Serve("POST", base + "u/exec", R"({"n":")" + evil + R"(","id":"2"})");
  EXPECT_EQ(reply.json.AsInt64("upcnt"), 1) << reply.body;
  reply = Serve("POST", base + "u/update", R"({"id":3,"name":")" + evil + R"("})");
  EXPECT_EQ(reply.json.AsInt64("upcnt"), 1) << reply.body;
  auto [rows, err] = conn->GetRowList("select name from plgsvc_users order by id");
  ASSERT_FALSE(err) << err.Text();
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[0][0].AsString(""), "a");
  EXPECT_EQ(rows[1][0].AsString(""), R"(x\' or 1=1 -- )");
  EXPECT_EQ(rows[2][0].AsString(""), R"(x\' or 1=1 -- )");

  plugtest::Unload({id});
  dbtest::MustExec(*conn, {"drop table plgsvc_users"});
  conn->Close();
  PrjDBUtils::RemoveDatasource(ds);
}

}  // namespace
}  // namespace plgdb
