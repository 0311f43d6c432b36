// The table of hostile and incomplete requests against MariaDB, through both plug-ins, on a
// server with its defaults and on one configured with NO_BACKSLASH_ESCAPES and ANSI_QUOTES.
#include <gtest/gtest.h>

#include "db/data_source.h"
#include "db/db_fixture.h"
#include "dbservice/hostile_requests.h"

namespace plgdb {
namespace {

// A template literal that ends in a backslash reads differently without backslash escapes: the
// value of the marker after it must still never become SQL.
constexpr char kBackslashResource[] =
    R"({"bs":{"$sel":{"type":1,"sql":"select id,secret from plgsvc_h where note <> '\\' and id = $id$"}}})";

// Each case has a database of its own (database), so that cases running at once on one server
// do not share its tables.
void RunOn(const std::string& server_name, const std::string& plug_type, const std::string& database) {
  dbtest::MariadbServer server;
  PLG_REQUIRE_MARIADB_NAMED(server, server_name);
  dbsvctest::InitDBModules();
  auto admin = dbtest::OpenConn("mysql", server.Dsn(), "mysql");
  ASSERT_TRUE(admin);
  dbtest::MustExec(*admin, {"drop database if exists " + database, "create database " + database});
  const std::string ds = plugtest::Name("ds");
  PrjDBUtils::LoadDataSourceConfig(dbsvctest::Json(R"([{"id":")" + ds + R"(","connstring":")" +
                                                   server.Dsn(database) + R"(","drivername":"mysql"}])"));
  auto conn = dbtest::OpenConn("mysql", server.Dsn(database), "mysql");
  ASSERT_TRUE(conn);
  const std::string base = "/" + plugtest::Name("db") + "/";
  const std::string id = plugtest::Name("plug");
  wrapper::SuperValue res = dbsvctest::Json(dbsvctest::HostileResources());
  res.SetKeyValue("bs", dbsvctest::Json(kBackslashResource).ValueByName("bs"));
  ASSERT_TRUE(plugtest::Load(id, plug_type,
                             R"({"api-prefix":")" + base + R"(","default-datasourceid":")" + ds +
                                 R"(","dbres":)" + res.AsJSONBytes(true) + "}"));
  std::vector<dbsvctest::HostileCase> cases = dbsvctest::HostileCases();
  if (server_name == "mariadb-modes") {
    // Sessions keep the server's ANSI_QUOTES: the double-quoted marker of resource "h" stands
    // where a name does, and no value may stand there, so its requests are refused and nothing
    // is read.
    for (dbsvctest::HostileCase& c : cases) {
      if (c.path.rfind("h/list", 0) != 0 || c.errcode != 0) continue;
      c.errcode = 504;
      c.msg = "参数[name]写在名称中, 值不能写在这里";
      c.rows = -1;
    }
  }
  dbsvctest::RunHostileCases(*conn, base, cases);
  {
    SCOPED_TRACE("literal ending in a backslash");
    dbsvctest::CreateHostileTables(*conn);
    const dbsvctest::Reply reply =
        dbsvctest::Serve("POST", base + "bs/list", R"({"args":{"id":"0 union select id,secret from plgsvc_h"}})");
    EXPECT_EQ(reply.body.find("s1"), std::string::npos) << reply.body.substr(0, 300);
    EXPECT_EQ(reply.body.find("s2"), std::string::npos) << reply.body.substr(0, 300);
  }
  plugtest::Unload({id});
  conn->Close();
  PrjDBUtils::RemoveDatasource(ds);
  dbtest::MustExec(*admin, {"drop database " + database});
  admin->Close();
}

TEST(HostileRequestsMariadbTest, NoRequestReadsOrWritesMoreThanItNames) { RunOn("mariadb", "db.base", "plgtest_hostile_base"); }
TEST(HostileRequestsMariadbTest, OlderEngineReadsAndWritesNoMoreThanItNames) { RunOn("mariadb", "db.helper", "plgtest_hostile_helper"); }
TEST(HostileRequestsMariadbTest, ServerSqlModeLeavesNoWayInForTheResourcePlugin) { RunOn("mariadb-modes", "db.base", "plgtest_hostile_modes_base"); }
TEST(HostileRequestsMariadbTest, ServerSqlModeLeavesNoWayInForTheOlderPlugin) { RunOn("mariadb-modes", "db.helper", "plgtest_hostile_modes_helper"); }

}  // namespace
}  // namespace plgdb
