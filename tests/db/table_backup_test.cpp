#include "db/table_backup.h"

#include <gtest/gtest.h>

#include <sstream>

#include "db/data_backup.h"
#include "db/db_fixture.h"

namespace dbutils {
namespace {

using dbtest::MustExec;

class TableBackup : public testing::Test {
 protected:
  void SetUp() override {
    conn = dbtest::MemoryConn();
    ASSERT_TRUE(conn);
    MustExec(*conn, {"create table t (ID integer primary key, Name text)", "insert into t values (1, 'a'), (2, null)"});
  }
  std::string Backup(std::string_view table, std::string_view keys) {
    std::ostringstream out;
    const utils::Error err = BackupTable(*conn, out, table, keys);
    EXPECT_FALSE(err) << err.Text();
    return out.str();
  }
  // Restores text; failures reported to the error callback are collected.
  utils::Result<int64_t> Restore(const std::string& text, bool goOn = true) {
    utils::StringReader in(text);
    return RestoreTable(*conn, in, target, nullptr, [&](const std::string& what, const utils::Error& err) {
      reported.push_back(what + " | " + err.Text());
      return goOn;
    });
  }
  std::string Names() { return conn->GetFirstValAsStr("", "select group_concat(ID || '=' || ifnull(Name, '-'), ' ') from (select * from t order by ID)"); }

  DBConnRef conn;
  RestoreTarget target;
  std::vector<std::string> reported;
};

TEST_F(TableBackup, WritesHeaderColumnsRowsAndTheEmptyLine) {
  EXPECT_EQ(Backup("t", "ID"), "t,id\r\nid,name\r\n[1,\"a\"]\r\n[2,null]\r\n\r\n");
  MustExec(*conn, {"create table empty_t (x int)"});
  EXPECT_EQ(Backup("empty_t", ""), "\r\n");
}

TEST_F(TableBackup, ValueForms) {
  MustExec(*conn, {"create table v (b blob, s text, f real, raw blob)",
                   "insert into v values (x'01', 'two' || char(10) || 'lines \"q\"', 2.5, x'6869')",
                   "insert into v values (x'00', '', 31.123456789, x'')"});
  // Bound, not written as SQL text: SQLite 3.40 reads a literal like -1e-300 a few units in the
  // last place off where long double is no wider than double (32-bit ARM).
  ASSERT_FALSE(conn->ExecSql("insert into v values (x'00', '', ?, x'')", {-1e-300}).err);
  // Floats as the shortest text that reads back as the same number.
  EXPECT_EQ(Backup("v", ""),
            "v,\r\nb,s,f,raw\r\n[true,\"two\\nlines \\\"q\\\"\",2.5,\"hi\"]\r\n[false,\"\",31.123456789,\"\"]\r\n"
            "[false,\"\",-1e-300,\"\"]\r\n\r\n");
  EXPECT_EQ(BackupValueText(SqlValue(utils::Variant(utils::Time{}))), "\"\"");
}

// JSON cannot hold an infinite float: the backup stops with an error instead of writing a row
// that would not read back; the restore refuses such a value before any SQL.
TEST_F(TableBackup, NonFiniteFloatsAreRefused) {
  MustExec(*conn, {"create table inf (f real)", "insert into inf values (1e999)"});
  std::ostringstream out;
  const utils::Error err = BackupTable(*conn, out, "inf", "");
  EXPECT_NE(err.Text().find("不是有限的数"), std::string::npos) << err.Text();
  auto [count, restoreErr] = Restore("inf,\nf\n[1e999]\n[2.5]\n");
  EXPECT_FALSE(restoreErr) << restoreErr.Text();
  EXPECT_EQ(count, 1);
  ASSERT_EQ(reported.size(), 1u);
}

TEST_F(TableBackup, FailedQueryIsReportedAfterTheEmptyLine) {
  std::ostringstream out;
  EXPECT_TRUE(BackupTable(*conn, out, "nosuch", ""));
  EXPECT_EQ(out.str(), "\r\n");
}

TEST_F(TableBackup, RestoreUpsertsByKeyAndCountsRows) {
  const std::string stream = Backup("t", "ID");
  MustExec(*conn, {"update t set Name = 'changed' where ID = 1", "delete from t where ID = 2"});
  auto [count, err] = Restore(stream);
  EXPECT_FALSE(err) << err.Text();
  EXPECT_EQ(count, 2);
  EXPECT_EQ(Names(), "1=a 2=-");
  EXPECT_EQ(target.Updatetable, "t");
  EXPECT_EQ(target.Keyfields, "id");
  EXPECT_TRUE(reported.empty());
}

TEST_F(TableBackup, HeaderWithoutCommaKeepsThePreviousKeys) {
  auto [count, err] = Restore("t,id\nid,name\n[3,\"c\"]\n\nt\nid,name\n[3,\"d\"]\n");
  EXPECT_FALSE(err) << err.Text();
  EXPECT_EQ(count, 2);
  EXPECT_EQ(target.Keyfields, "id");
  EXPECT_EQ(Names(), "1=a 2=- 3=d");  // the second block updated row 3 by the kept key
}

TEST_F(TableBackup, ColumnsTheTableLacksAreDroppedAndMissingOnesStayEmpty) {
  auto [count, err] = Restore("t,\nid,gone,name\n[7,\"x\",\"seven\"]\n\nt,\nid\n[8]\n");
  EXPECT_FALSE(err) << err.Text();
  EXPECT_EQ(count, 2);
  EXPECT_EQ(Names(), "1=a 2=- 7=seven 8=-");
}

TEST_F(TableBackup, EmptyStreamsRestoreNothing) {
  for (const char* text : {"", "\r\n\r\n\n"}) {
    auto [count, err] = Restore(text);
    EXPECT_EQ(count, 0);
    EXPECT_FALSE(err);
  }
}

TEST_F(TableBackup, BadLinesGoToTheCallbackAndTheRestoreGoesOn) {
  auto [count, err] = Restore("t,id\nid,name\n[5,\"cut\"\n[6,\"six\"]\n");
  EXPECT_EQ(count, 1);
  ASSERT_EQ(reported.size(), 1u);
  EXPECT_EQ(reported[0].substr(0, 11), "[5,\"cut\" | ");
  EXPECT_EQ(Names(), "1=a 2=- 6=six");
  EXPECT_FALSE(err);  // a parse failure is not the restore's error
}

TEST_F(TableBackup, FailedStatementIsTheResultAndFalseStops) {
  auto [count, err] = Restore("t,\nid,name\n[1,\"dup\"]\n[9,\"nine\"]\n", false);
  EXPECT_EQ(count, 0);
  ASSERT_TRUE(err);
  ASSERT_EQ(reported.size(), 1u);
  EXPECT_EQ(reported[0].substr(0, 46), "INSERT INTO t (id,name) VALUES(1,'dup') | sqli");
  EXPECT_EQ(Names(), "1=a 2=-");
}

TEST_F(TableBackup, TableCheckSeesTheBlockAndCanStop) {
  utils::StringReader in("t,id\nid,nosuch\n[4,1]\n");
  std::vector<std::string> seen;
  auto [count, err] = RestoreTable(*conn, in, target, [&](const std::vector<std::string>& columns) {
    seen = columns;
    EXPECT_EQ(target.Updatetable, "t");
    return false;
  }, nullptr);
  EXPECT_EQ(seen, (std::vector<std::string>{"id", ""}));
  EXPECT_EQ(count, 0);
  EXPECT_EQ(Names(), "1=a 2=-");
}

TEST_F(TableBackup, TableNameThatIsNotPlainIsRefused) {
  auto [count, err] = Restore("t where 1=0; drop table t,\nid\n[1]\n");
  EXPECT_EQ(count, 0);
  ASSERT_EQ(reported.size(), 1u);
  EXPECT_NE(reported[0].find("invalid table name: t where 1=0; drop table t"), std::string::npos);
  EXPECT_EQ(Names(), "1=a 2=-");
}

TEST_F(TableBackup, LongRowsRoundTripWhole) {
  const std::string longText(10000, 'z');
  MustExec(*conn, {"insert into t values (3, '" + longText + "')"});
  const std::string stream = Backup("t", "id");
  MustExec(*conn, {"delete from t"});
  auto [count, err] = Restore(stream);
  EXPECT_EQ(count, 3);
  EXPECT_EQ(conn->GetFirstValAsStr("", "select Name from t where ID = 3"), longText);
}

}  // namespace
}  // namespace dbutils
