#include "dbservice/plg_datasource_mgr.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "db/data_source.h"
#include "db/db_conn.h"
#include "dbservice/dbsvc_test_support.h"
#include "support/eventually.h"

namespace plgdb {
namespace {

class DataSourcePluginTest : public ::testing::Test {
 protected:
  void SetUp() override { dbsvctest::InitDBModules(); }
  void TearDown() override {
    plugtest::Unload({plugtest::Name("a"), plugtest::Name("b")});
    PrjDBUtils::RemoveDatasource(plugtest::Name("ds"));
  }
};

TEST_F(DataSourcePluginTest, LastConfiguredOfTwoPluginsWinsAndOthersChangeNothing) {
  const std::string ds = plugtest::Name("ds");
  auto entry = [&](std::string_view file, std::string_view prefix) {
    return R"({"datasource":[{"id":")" + ds + R"(","connstring":")" + std::string(file) +
           R"(","drivername":"sqlite3","field-prefix":")" + std::string(prefix) + R"("}]})";
  };
  plugtest::Load(plugtest::Name("a"), "db.datasource", entry(":memory:", "a"));
  EXPECT_EQ(PrjDBUtils::GetDBConfigFieldPrefixAndSuffix(ds).first, "a");
  plugtest::Load(plugtest::Name("b"), "db.datasource", entry("file::memory:", "b"));
  EXPECT_EQ(PrjDBUtils::GetDBConfigFieldPrefixAndSuffix(ds).first, "b");

  // No "datasource", or no configuration at all: nothing changes, and it succeeds.
  PlgDataSourceMgr plain;
  EXPECT_FALSE(plain.ReloadConf(dbsvctest::Json(R"({"other":1})")));
  EXPECT_FALSE(plain.ReloadConf(wrapper::SuperValue()));
  // Releasing a plug-in removes none of its sources.
  plugtest::Unload({plugtest::Name("b")});
  EXPECT_EQ(PrjDBUtils::GetDBConfigFieldPrefixAndSuffix(ds).first, "b");
}

// The module's start-up limit: the 33rd open handle waits until one of the 32 is closed.
TEST_F(DataSourcePluginTest, ModuleLimitsOpenHandlesTo32) {
  const std::string ds = plugtest::Name("ds");
  PrjDBUtils::LoadDataSourceConfig(
      dbsvctest::Json(R"([{"id":")" + ds + R"(","connstring":":memory:","drivername":"sqlite3"}])"));
  std::vector<dbutils::DBConnRef> held;
  for (int i = 0; i < 32; ++i) {
    auto [conn, err] = PrjDBUtils::GetDBConnVarDBName(ds, "");
    ASSERT_FALSE(err) << err.Text();
    held.push_back(conn);
  }
  std::atomic<bool> opened{false};
  std::thread waiter([&] {
    auto [conn, err] = PrjDBUtils::GetDBConnVarDBName(ds, "");
    EXPECT_FALSE(err);
    opened = true;
    if (conn) conn->Close();
  });
  std::this_thread::yield();
  EXPECT_FALSE(opened);
  held.back()->Close();
  EXPECT_TRUE(testsupport::Eventually([&] { return opened.load(); }));
  waiter.join();
  for (auto& conn : held) conn->Close();
}

}  // namespace
}  // namespace plgdb
