#include "db/table_backup.h"

#include <gtest/gtest.h>

#include <sstream>

#include "db/backup_round_trip.h"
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
  MustExec(*conn,
           {"create table v (b blob, s text, f real, raw blob)",
            "insert into v values (x'01', 'two' || char(10) || 'lines \"q\"' || char(0), 2.5, x'6869')",
            "insert into v values (x'00', '$now$', 31.123456789, x'')"});
  // Bound, not written as SQL text: SQLite 3.40 reads a literal like -1e-300 a few units in the
  // last place off where long double is no wider than double (32-bit ARM).
  ASSERT_FALSE(conn->ExecSql("insert into v values (x'00', '', ?, x'')", {-1e-300}).err);
  ASSERT_FALSE(conn->ExecSql("insert into v values (null, null, ?, null)", {3.0}).err);
  // Floats as the shortest text that reads back as the same float; SQLite byte strings tagged
  // (as text they would come back as TEXT, one byte 0 or 1 as a boolean); "$now$" tagged, as a
  // plain string reads as the time of the restore; a NUL escaped.
  EXPECT_EQ(Backup("v", ""),
            "v,\r\nb,s,f,raw\r\n"
            "[{\"$bytes\":\"01\"},\"two\\nlines \\\"q\\\"\\u0000\",2.5,{\"$bytes\":\"6869\"}]\r\n"
            "[{\"$bytes\":\"00\"},{\"$text\":\"$now$\"},31.123456789,{\"$bytes\":\"\"}]\r\n"
            "[{\"$bytes\":\"00\"},\"\",-1e-300,{\"$bytes\":\"\"}]\r\n"
            "[null,null,3.0,null]\r\n\r\n");
}

// MariaDB's byte strings keep the older form where an older reader restores them exactly: UTF-8
// bytes as a text, a BIT value 0 or 1 as a boolean; date-times keep their fraction, and the zero
// date is written as MariaDB reads it back.
TEST(BackupValueText, MariadbForms) {
  const auto text = [](utils::Variant v, bool bit = false) {
    return BackupValueText(SqlValue(std::move(v)), SqlDialect::MySQL, BackupColumn{bit});
  };
  EXPECT_EQ(text(utils::Bytes{'h', 'i'}), "\"hi\"");
  EXPECT_EQ(text(utils::Bytes{1}, true), "true");
  EXPECT_EQ(text(utils::Bytes{0}, true), "false");
  EXPECT_EQ(text(utils::Bytes{1}), "{\"$bytes\":\"01\"}");             // BINARY(1), not a BIT
  EXPECT_EQ(text(utils::Bytes{0x41}, true), "{\"$bytes\":\"41\"}");    // BIT(8)
  EXPECT_EQ(text(utils::Bytes{0xff, 0x00}), "{\"$bytes\":\"FF00\"}");  // not UTF-8
  EXPECT_EQ(text(utils::Time{}), "\"0000-00-00 00:00:00\"");
  const utils::Zone zone = utils::Zone::Fixed(3600);
  EXPECT_EQ(text(utils::Time::FromCivil(2024, 1, 2, 3, 4, 5, 123456000, zone)),
            "\"2024-01-02 03:04:05.123456\"");
  EXPECT_EQ(text(utils::Time::FromCivil(2024, 1, 2, 3, 4, 5, 0, zone)), "\"2024-01-02 03:04:05\"");
  EXPECT_EQ(text(uint64_t{18446744073709551615u}), "18446744073709551615");
}

// Restore reads what older writers wrote as they meant it, and the tags as their values; a tag
// that does not hold hex is refused, not restored as something else.
TEST_F(TableBackup, TaggedAndOlderValuesRestore) {
  MustExec(*conn, {"create table r (id integer primary key, v)"});
  auto [count, err] = Restore(
      "r,id\nid,v\n[1,{\"$bytes\":\"00ff\"}]\n[2,{\"$text\":\"$now$\"}]\n[3,true]\n[4,2.500000]\n"
      "[5,{\"$bytes\":\"0g\"}]\n[6,{\"a\":1}]\n[7,\"$now$\"]\n");
  EXPECT_EQ(err.Text(), "a row was not restored: $bytes: not an even number of hex digits");
  EXPECT_EQ(count, 6);
  ASSERT_EQ(reported.size(), 1u);
  EXPECT_NE(reported[0].find("hex"), std::string::npos) << reported[0];
  EXPECT_EQ(conn->GetFirstValAsStr(
                "",
                "select group_concat(id || '=' || quote(v), ' ') from (select * from r where id < 7 "
                "order by id)"),
            "1=X'00FF' 2='$now$' 3=1 4=2.5 6='{\"a\":1}'");
  EXPECT_EQ(conn->GetFirstValAsStr("", "select typeof(v) from r where id = 7"), "text");
  EXPECT_NE(conn->GetFirstValAsStr("", "select v from r where id = 7"), "$now$");  // the old meaning
}

// Every storage class SQLite has, at its edges and under declared types, comes back from a
// backup exactly: compared row by row with what SQLite shows of them, by an upsert on the key and by INSERTs.
TEST(TableBackupSqlite, EveryValueRoundTrips) {
  const std::vector<dbtest::BackupCase> cases = {
      {"i", "9223372036854775807"},
      {"i", "-9223372036854775808"},
      {"i", "0"},
      {"r", "-0.0"},
      {"r", "4.9406564584124654e-324"},
#if !defined(__arm__)
      // SQLite reads number text with long double arithmetic; 32-bit ARM has none, and there a
      // number near the top of the range can come back from the restore one unit in the last
      // place off (a limit of SQLite's text-to-number conversion on that platform).
      {"r", "1e308"},
#endif
      {"r", "0.1"},
      {"r", "1.0/3"},
      {"r", "1.0"},
      {"t", "'a' || char(0) || 'b'"},
      {"t", "'$now$'"},
      {"t", "''"},
      {"t", "'it''s \"q\" \\ back'"},
      {"t", "'é漢字😀'"},
      {"t", "char(1, 10, 13, 9, 127)"},
      {"t", "'[1,2]'"},
      {"b", "x'01'"},
      {"b", "x'00'"},
      {"b", "x'ff00fe80'"},
      {"b", "x''"},
      {"b", "x'6869'"},
      {"n", "1.0"},
      {"n", "x'01'"},
      {"n", "'7'"},
      {"n", "7"},
      {"n", "-0.0"},
      {"dt", "'2024-01-02 03:04:05.123'"},
      {"dt", "1700000000"},
      {"dt", "'0000-00-00 00:00:00'"},
      {"d", "12.5"},
      {"d", "'1.50'"},
      {"d", "99999999999999999999"},
      {"d", "'abc'"},
  };
  // quote() shows a text only up to a NUL: texts are compared by their bytes.
  DBConnRef conn = dbtest::MemoryConn();
  ASSERT_TRUE(conn);
  dbtest::ExpectBackupRoundTrip(
      *conn, "create table a (id integer primary key, i integer, r real, t text, b blob, n, dt datetime, d decimal(10,2))",
      "a", "id, quote(i), quote(r), typeof(t) || ':' || hex(t), quote(b), quote(n), quote(dt), quote(d)", cases,
      {"id", "i", "r", "t", "b", "n", "dt", "d"});
}

// JSON cannot hold an infinite float: the backup stops with an error instead of writing a row
// that would not read back; the restore refuses such a value before any SQL.
TEST_F(TableBackup, NonFiniteFloatsAreRefused) {
  MustExec(*conn, {"create table inf (f real)", "insert into inf values (1e999)"});
  std::ostringstream out;
  const utils::Error err = BackupTable(*conn, out, "inf", "");
  EXPECT_NE(err.Text().find("不是有限的数"), std::string::npos) << err.Text();
  auto [count, restoreErr] = Restore("inf,\nf\n[1e999]\n[2.5]\n");
  EXPECT_NE(restoreErr.Text().find("a row was not restored"), std::string::npos) << restoreErr.Text();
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
  EXPECT_TRUE(err.Text().starts_with("a row was not restored: ")) << err.Text();  // skipped, not lost silently
}

TEST_F(TableBackup, FailedStatementIsTheResultAndFalseStops) {
  auto [count, err] = Restore("t,\nid,name\n[1,\"dup\"]\n[9,\"nine\"]\n", false);
  EXPECT_EQ(count, 0);
  ASSERT_TRUE(err);
  ASSERT_EQ(reported.size(), 1u);
  EXPECT_EQ(reported[0].substr(0, 50), "INSERT INTO t (\"id\",\"name\") VALUES(1,'dup') | sqli");
  EXPECT_EQ(Names(), "1=a 2=-");
}

// Column names that are words of SQL, hold blanks or quotes, or are not ASCII restore as names;
// a row line shorter than the column line is refused instead of writing NULL over the rest.
TEST_F(TableBackup, NamesOfEveryKindRestoreAndShortLinesAreRefused) {
  MustExec(*conn, {"create table w (\"order\" integer primary key, \"key\" text, \"desc\" text, "
                   "\"Mixed Case\" text, \"名前\" text, \"it\"\"s\" text)",
                   "insert into w values (1, 'k', 'd', 'm', 'n', 'q'), (2, 'k2', 'd2', 'm2', 'n2', 'q2')"});
  const std::string stream = Backup("w", "order");
  MustExec(*conn, {"update w set \"key\" = 'changed'", "delete from w where \"order\" = 2"});
  auto [count, err] = Restore(stream);
  EXPECT_FALSE(err) << err.Text();
  EXPECT_EQ(count, 2);
  const std::string rows = "select group_concat(\"order\" || \"key\" || \"desc\" || \"Mixed Case\" || \"名前\" || \"it\"\"s\", ' ') from w";
  EXPECT_EQ(conn->GetFirstValAsStr("", rows), "1kdmnq 2k2d2m2n2q2");
  reported.clear();
  auto [short_count, short_err] = Restore("w,order\norder,key,desc\n[1,\"only key\"]\n");
  EXPECT_EQ(short_count, 0);
  EXPECT_EQ(short_err.Text(), "a row was not restored: short line: 2 values for 3 columns");
  EXPECT_EQ(conn->GetFirstValAsStr("", rows), "1kdmnq 2k2d2m2n2q2");
}

// One line limit for both sides: a backup does not write a row no restore would read, and a
// restore that meets a longer line reports the row it skipped.
TEST_F(TableBackup, RowsBeyondTheLineLimitAreRefusedOnBothSides) {
  MustExec(*conn, {"create table big (id integer primary key, v text)",
                   "insert into big values (1, 'a'), (2, printf('%.*c', 16777216, 'x'))"});
  std::ostringstream out;
  EXPECT_EQ(BackupTable(*conn, out, "big", "id").Text(), "backup of big: row longer than 16 MiB");
  auto [count, err] = Restore("big,id\nid,v\n[3,\"" + std::string(16 * 1024 * 1024, 'y') + "\"]\n[4,\"b\"]\n");
  EXPECT_EQ(count, 1);
  EXPECT_EQ(err.Text(), "a row was not restored: line longer than 16 MiB");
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
  // The names backups are made of stay readable: qualified, in back quotes, with "$", in UTF-8;
  // a blank, a quote, a parenthesis or a comment mark is no part of a name.
  const struct {
    const char* name;
    bool admitted;
  } names[] = {{"main.t", true}, {"`t`", true}, {"t$1", true}, {"表_1", true},
               {"t x", false},   {"t'", false}, {"t(1)", false}, {"t--", false}, {"t\"", false}};
  for (const auto& n : names) {
    reported.clear();
    (void)Restore(std::string(n.name) + ",id\nid\n");
    const bool refused = !reported.empty() && reported[0].find("invalid table name") != std::string::npos;
    EXPECT_EQ(refused, !n.admitted) << n.name;
    EXPECT_EQ(target.Updatetable, n.admitted ? n.name : "") << n.name;
  }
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
