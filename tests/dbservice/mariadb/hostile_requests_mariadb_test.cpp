// The table of hostile and incomplete requests against MariaDB.
#include <gtest/gtest.h>

#include "db/data_source.h"
#include "db/db_fixture.h"
#include "dbservice/hostile_requests.h"

namespace plgdb {
namespace {

TEST(HostileRequestsMariadbTest, NoRequestReadsOrWritesMoreThanItNames) {
  dbtest::MariadbServer server;
  PLG_REQUIRE_MARIADB(server);
  dbsvctest::InitDBModules();
  const std::string ds = plugtest::Name("ds");
  PrjDBUtils::LoadDataSourceConfig(dbsvctest::Json(R"([{"id":")" + ds + R"(","connstring":")" + server.Dsn() +
                                                   R"(","drivername":"mysql"}])"));
  auto conn = dbtest::OpenConn("mysql", server.Dsn(), "mysql");
  ASSERT_TRUE(conn);
  const std::string base = "/" + plugtest::Name("db") + "/";
  const std::string id = plugtest::Name("plug");
  ASSERT_TRUE(plugtest::Load(id, "db.base",
                             R"({"api-prefix":")" + base + R"(","default-datasourceid":")" + ds +
                                 R"(","dbres":)" + dbsvctest::HostileResources() + "}"));
  dbsvctest::RunHostileCases(*conn, base);
  plugtest::Unload({id});
  dbtest::MustExec(*conn, {"drop table plgsvc_h", "drop table plgsvc_k"});
  conn->Close();
  PrjDBUtils::RemoveDatasource(ds);
}

}  // namespace
}  // namespace plgdb
