// Data sources and the table backup format against the MariaDB server of scripts/services.sh.
#include <gtest/gtest.h>

#include <sstream>

#include "db/data_source.h"
#include "db/data_source_batch.h"
#include "db/db_fixture.h"
#include "db/table_backup.h"

namespace dbutils {
namespace {

class MariadbData : public testing::Test {
 protected:
  void SetUp() override {
    PLG_REQUIRE_MARIADB(server);
    PrjDBUtils::configrec entry;
    entry.id = "mariadb-test";
    entry.connectString = server.Dsn();
    PrjDBUtils::ConfigDatasourceAll(entry);
    auto [c, err] = PrjDBUtils::GetDBConnVarDBName("mariadb-test", "");
    ASSERT_FALSE(err) << err.Text();
    conn = c;
  }
  void TearDown() override { PrjDBUtils::RemoveDatasource("mariadb-test"); }
  dbtest::MariadbServer server;
  DBConnRef conn;
};

TEST_F(MariadbData, HandleOnAnotherDatabaseOfTheServer) {
  dbtest::MustExec(*conn, {"drop database if exists plgtest_other", "create database plgtest_other",
                           "create table plgtest_other.marker (x int)"});
  auto [other, err] = PrjDBUtils::GetDBConnVarDBName("mariadb-test", "plgtest_other");
  ASSERT_FALSE(err) << err.Text();
  EXPECT_EQ(other->GetFirstValAsStr("", "select database()"), "plgtest_other");
  EXPECT_FALSE(other->CheckTableIsExists("marker").err);
  other->Close();
  dbtest::MustExec(*conn, {"drop database plgtest_other"});
}

TEST_F(MariadbData, BatchByIdIsOneTransaction) {
  dbtest::MustExec(*conn, {"drop table if exists batch_t", "create table batch_t (id int primary key) engine=InnoDB"});
  SqlOutcome out = PrjDBUtils::ExecuteBatchSQL("mariadb-test", {"insert into batch_t values (1)", " ", "insert into batch_t values (1)"});
  EXPECT_EQ(out.count, -1);
  EXPECT_EQ(out.sql, "insert into batch_t values (1)");
  EXPECT_NE(out.err.Text().find("Error 1062"), std::string::npos) << out.err.Text();
  EXPECT_EQ(conn->GetFirstValAsInt64(-1, "select count(*) from batch_t"), 0);
}

TEST_F(MariadbData, BackupAndRestoreRoundTrip) {
  dbtest::MustExec(*conn, {"drop table if exists bak_t",
                           "create table bak_t (ID int primary key, Name varchar(20), flag bit(1), at datetime, "
                           "amount double) engine=InnoDB",
                           "insert into bak_t values (1, 'a\\nb', b'1', '2024-01-02 03:04:05', 2.5), "
                           "(2, null, b'0', null, null)"});
  std::ostringstream out;
  ASSERT_FALSE(BackupTable(*conn, out, "bak_t", "ID"));
  EXPECT_EQ(out.str(),
            "bak_t,id\r\nid,name,flag,at,amount\r\n[1,\"a\\nb\",true,\"2024-01-02 03:04:05\",2.5]\r\n"
            "[2,null,false,null,null]\r\n\r\n");

  dbtest::MustExec(*conn, {"delete from bak_t where ID = 2", "update bak_t set Name = 'x' where ID = 1"});
  utils::StringReader in(out.str());
  RestoreTarget target;
  auto [count, err] = RestoreTable(*conn, in, target, nullptr, nullptr);
  EXPECT_FALSE(err) << err.Text();
  EXPECT_EQ(count, 2);
  auto rows = conn->GetRowList("select Name, flag, at, amount from bak_t order by ID");
  ASSERT_EQ(rows.value.size(), 2u);
  EXPECT_EQ(rows.value[0][0].AsString(""), "a\nb");
  EXPECT_TRUE(rows.value[0][1].AsBool(false));
  EXPECT_EQ(rows.value[0][2].AsDateTime({}).Civil().hour, 3);
  EXPECT_EQ(rows.value[0][3].AsFloat64(0), 2.5);
  EXPECT_TRUE(rows.value[1][0].IsNull());
  EXPECT_FALSE(rows.value[1][1].AsBool(true));
}

}  // namespace
}  // namespace dbutils
