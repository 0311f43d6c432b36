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

void RunOn(const std::string& server_name, const std::string& plug_type) {
  dbtest::MariadbServer server;
  PLG_REQUIRE_MARIADB_NAMED(server, server_name);
  dbsvctest::InitDBModules();
  const std::string ds = plugtest::Name("ds");
  PrjDBUtils::LoadDataSourceConfig(dbsvctest::Json(R"([{"id":")" + ds + R"(","connstring":")" + server.Dsn() +
                                                   R"(","drivername":"mysql"}])"));
  auto conn = dbtest::OpenConn("mysql", server.Dsn(), "mysql");
  ASSERT_TRUE(conn);
  const std::string base = "/" + plugtest::Name("db") + "/";
  const std::string id = plugtest::Name("plug");
  wrapper::SuperValue res = dbsvctest::Json(dbsvctest::HostileResources());
  res.SetKeyValue("bs", dbsvctest::Json(kBackslashResource).ValueByName("bs"));
  ASSERT_TRUE(plugtest::Load(id, plug_type,
                             R"({"api-prefix":")" + base + R"(","default-datasourceid":")" + ds +
                                 R"(","dbres":)" + res.AsJSONBytes(true) + "}"));
  dbsvctest::RunHostileCases(*conn, base);
  {
    SCOPED_TRACE("literal ending in a backslash");
    dbsvctest::CreateHostileTables(*conn);
    const dbsvctest::Reply reply =
        dbsvctest::Serve("POST", base + "bs/list", R"({"args":{"id":"0 union select id,secret from plgsvc_h"}})");
    EXPECT_EQ(reply.body.find("s1"), std::string::npos) << reply.body.substr(0, 300);
    EXPECT_EQ(reply.body.find("s2"), std::string::npos) << reply.body.substr(0, 300);
  }
  plugtest::Unload({id});
  dbtest::MustExec(*conn, {"drop table plgsvc_h", "drop table plgsvc_k"});
  conn->Close();
  PrjDBUtils::RemoveDatasource(ds);
}

TEST(HostileRequestsMariadbTest, NoRequestReadsOrWritesMoreThanItNames) { RunOn("mariadb", "db.base"); }
TEST(HostileRequestsMariadbTest, OlderEngineReadsAndWritesNoMoreThanItNames) { RunOn("mariadb", "db.helper"); }
TEST(HostileRequestsMariadbTest, ServerSqlModeChangesNothingForTheResourcePlugin) { RunOn("mariadb-modes", "db.base"); }
TEST(HostileRequestsMariadbTest, ServerSqlModeChangesNothingForTheOlderPlugin) { RunOn("mariadb-modes", "db.helper"); }

}  // namespace
}  // namespace plgdb
