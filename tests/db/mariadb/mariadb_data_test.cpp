// Data sources and the table backup format against the MariaDB server of scripts/services.sh.
#include <gtest/gtest.h>

#include <sstream>

#include "db/backup_round_trip.h"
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

// Every column type MariaDB has, at its edges, comes back from a backup exactly: each case is a
// row holding one value, compared with what the server shows of every column (its bytes in hex
// for texts, binaries and bits, a FLOAT as its exact double), restored by an upsert on the key
// and by INSERTs.
TEST_F(MariadbData, BackupRestoresEveryColumnTypeExactly) {
  struct Column {
    std::string name, type, shown;
  };
  const std::vector<Column> columns = {
      {"ti", "TINYINT", ""},
      {"tu", "TINYINT UNSIGNED", ""},
      {"si", "SMALLINT", ""},
      {"su", "SMALLINT UNSIGNED", ""},
      {"mi", "MEDIUMINT", ""},
      {"mu", "MEDIUMINT UNSIGNED", ""},
      {"i", "INT", ""},
      {"iu", "INT UNSIGNED", ""},
      {"bi", "BIGINT", ""},
      {"bu", "BIGINT UNSIGNED", ""},
      {"de", "DECIMAL(65,30)", ""},
      {"f", "FLOAT", "CAST(CAST(f AS DOUBLE) AS CHAR)"},
      {"d", "DOUBLE", ""},
      {"b1", "BIT(1)", "HEX(b1)"},
      {"b8", "BIT(8)", "HEX(b8)"},
      {"b64", "BIT(64)", "HEX(b64)"},
      {"c", "CHAR(10)", "HEX(c)"},
      {"vc", "VARCHAR(64)", "HEX(vc)"},
      {"tx", "TEXT", "HEX(tx)"},
      {"bn", "BINARY(1)", "HEX(bn)"},
      {"vb", "VARBINARY(16)", "HEX(vb)"},
      {"bl", "BLOB", "HEX(bl)"},
      {"dt", "DATE", ""},
      {"dtm", "DATETIME(6)", ""},
      {"ts", "TIMESTAMP(6) NULL", ""},
      {"tm", "TIME(6)", ""},
      {"y", "YEAR", ""},
      {"en", "ENUM('a','b c','')", "HEX(en)"},
      {"st", "SET('x','y')", "HEX(st)"},
      {"js", "JSON", "HEX(js)"},
  };
  const std::vector<dbtest::BackupCase> cases = {
      {"ti", "-128"},
      {"ti", "127"},
      {"tu", "255"},
      {"si", "-32768"},
      {"su", "65535"},
      {"mi", "-8388608"},
      {"mu", "16777215"},
      {"i", "-2147483648"},
      {"iu", "4294967295"},
      {"bi", "-9223372036854775808"},
      {"bi", "9223372036854775807"},
      {"bu", "18446744073709551615"},
      {"bu", "9223372036854775808"},
      {"bu", "0"},
      {"de", "-99999999999999999999999999999999999.999999999999999999999999999999"},
      {"de", "0.000000000000000000000000000001"},
      {"f", "1.2345678"},
      {"f", "3.4028234e38"},
      {"f", "-1.17549435e-38"},
      {"f", "1e-45"},
      {"f", "0.1"},
      {"d", "1e0/3e0"},
      {"d", "4.9e-324"},
      {"d", "1.7976931348623157e308"},
      {"d", "-0e0"},
      {"d", "0.1e0"},
      {"b1", "b'1'"},
      {"b1", "b'0'"},
      {"b8", "b'1000001'"},
      {"b8", "b'1'"},
      {"b64", "~0"},
      {"b64", "b'1'"},
      {"c", "'a\\0b'"},
      {"vc", "'it''s \"q\" \\\\ back\\n\\r\\t'"},
      {"vc", "'é漢字😀'"},
      {"vc", "'$now$'"},
      {"vc", "''"},
      {"tx", "CONCAT('x', CHAR(0), CHAR(1), '\\\\')"},
      {"tx", "'[1,\"a\"]'"},
      {"bn", "x'01'"},
      {"bn", "x'00'"},
      {"bn", "x'80'"},
      {"vb", "x'ff00fe'"},
      {"vb", "'hi'"},
      {"vb", "x''"},
      {"bl", "x'80'"},
      {"bl", "x'01'"},
      {"bl", "'text'"},
      {"dt", "'0000-00-00'"},
      {"dt", "'1000-01-01'"},
      {"dt", "'9999-12-31'"},
      {"dtm", "'0000-00-00 00:00:00'"},
      {"dtm", "'2024-01-02 03:04:05.123456'"},
      {"dtm", "'9999-12-31 23:59:59.999999'"},
      {"dtm", "'2024-01-02 03:04:05.000001'"},
      {"ts", "'0000-00-00 00:00:00'"},
      {"ts", "'2024-06-30 12:00:00.5'"},
      {"ts", "'1970-01-01 00:00:01'"},
      {"tm", "'-838:59:59'"},
      {"tm", "'-00:00:01.5'"},
      {"tm", "'838:59:59.000000'"},
      {"tm", "'12:34:56.789'"},
      {"y", "0"},
      {"y", "1901"},
      {"y", "2155"},
      {"en", "'b c'"},
      {"en", "''"},
      {"st", "'x,y'"},
      {"st", "''"},
      {"js", "'{\"a\":[1,\"\\\\u0000\",null]}'"},
  };
  std::string create = "create table bak_all (id int primary key";
  std::string shown = "id";
  std::vector<std::string> names = {"id"};
  for (const Column& c : columns) {
    create += ", " + c.name + " " + c.type;
    shown += ", " + (c.shown.empty() ? "CAST(" + c.name + " AS CHAR)" : c.shown);
    names.push_back(c.name);
  }
  dbtest::ExpectBackupRoundTrip(*conn, create + ") engine=InnoDB", "bak_all", shown, cases, names);
}

}  // namespace
}  // namespace dbutils
