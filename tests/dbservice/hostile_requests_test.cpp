// The table of hostile and incomplete requests on sqlite3 (MySQL's dialect is the mariadb
// folder's), and the row limit of list requests.
#include "dbservice/hostile_requests.h"

#include <gtest/gtest.h>

namespace plgdb {
namespace {

class HostileRequestsTest : public dbsvctest::DBPluginTest {
 protected:
  void SetUp() override {
    DBPluginTest::SetUp();
    base_ = "/" + plugtest::Name("db") + "/";
    id_ = plugtest::Name("plug");
    ASSERT_TRUE(plugtest::Load(id_, "db.base",
                               R"({"api-prefix":")" + base_ + R"(","default-datasourceid":")" + ds_ +
                                   R"(","dbres":)" + dbsvctest::HostileResources() + "}"));
  }
  void TearDown() override {
    plugtest::Unload({id_});
    DBPluginTest::TearDown();
  }
  std::string base_, id_;
};

TEST_F(HostileRequestsTest, NoRequestReadsOrWritesMoreThanItNames) { dbsvctest::RunHostileCases(*conn_, base_); }

// The older engine of "db.helper" on the same table.
TEST_F(HostileRequestsTest, OlderEngineReadsAndWritesNoMoreThanItNames) {
  const std::string base = "/" + plugtest::Name("older") + "/";
  const std::string id = plugtest::Name("older-plug");
  ASSERT_TRUE(plugtest::Load(id, "db.helper",
                             R"({"api-prefix":")" + base + R"(","default-datasourceid":")" + ds_ +
                                 R"(","dbres":)" + dbsvctest::HostileResources() + "}"));
  dbsvctest::RunHostileCases(*conn_, base);
  plugtest::Unload({id});
}

// One row past the limit is fetched, never the whole result: the refusal counts the limit + 1.
TEST_F(HostileRequestsTest, ListBeyondTheRowLimitIsRefused) {
  dbsvctest::CreateHostileTables(*conn_);
  dbtest::MustExec(*conn_, {"with recursive c(x) as (select 3 union all select x + 1 from c where x < 3001) "
                            "insert into plgsvc_h(id, name) select x, 'r' from c"});
  auto reply = dbsvctest::Serve("POST", base_ + "bq/list", R"({"args":{"col":"id"}})");
  EXPECT_EQ(reply.json.StringByName("msg"), "查询数量(3001)超出最大允许打包数量(3000)") << reply.body.substr(0, 200);
  dbtest::MustExec(*conn_, {"delete from plgsvc_h where id = 3001"});
  reply = dbsvctest::Serve("POST", base_ + "bq/list", R"({"args":{"col":"id"}})");
  EXPECT_EQ(reply.json.ValueByName("data").Length(), 3000) << reply.body.substr(0, 200);
}

}  // namespace
}  // namespace plgdb
