// The "mysql" driver and the handle against the MariaDB server of scripts/services.sh.
#include <gtest/gtest.h>

#include "db/db_conn.h"
#include "db/db_fixture.h"
#include "db/rec_update_upbuilder.h"
#include "db/sql_literal.h"

namespace dbutils {
namespace {

using utils::Variant;

class Mariadb : public testing::Test {
 protected:
  void SetUp() override {
    PLG_REQUIRE_MARIADB(server);
    conn = dbtest::OpenConn("mysql", server.Dsn(), "mysql");
    ASSERT_TRUE(conn);
    ASSERT_FALSE(conn->Ping()) << conn->Ping().Text();
  }
  // Drops the table so that a test starts from nothing.
  void Fresh(const std::string& table, const std::string& columns) {
    dbtest::MustExec(*conn, {"drop table if exists " + table, "create table " + table + " (" + columns + ") engine=InnoDB"});
  }
  dbtest::MariadbServer server;
  DBConnRef conn;
};

TEST_F(Mariadb, ColumnsComeBackInTheirKinds) {
  Fresh("kinds_t", "i int, u bigint unsigned, d double, m decimal(8,2), s varchar(20), b blob, bit1 bit(1), "
                   "at datetime(3), day date, n int");
  dbtest::MustExec(*conn, {"insert into kinds_t values (-5, 18446744073709551615, 2.5, 12.34, '汉字😀', x'00ff', b'1', "
                           "'2024-01-02 03:04:05.678', '2024-02-03', null)"});
  auto rows = conn->GetRowListWithColumns("select * from kinds_t");
  ASSERT_FALSE(rows.err) << rows.err.Text();
  ASSERT_EQ(rows.rows.size(), 1u);
  EXPECT_EQ(rows.columns, (std::vector<std::string>{"i", "u", "d", "m", "s", "b", "bit1", "at", "day", "n"}));
  const SqlRow& r = rows.rows[0];
  EXPECT_EQ(r[0].Value(), Variant(int64_t{-5}));
  EXPECT_EQ(r[1].Value(), Variant(uint64_t{18446744073709551615u}));
  EXPECT_EQ(r[2].Value(), Variant(2.5));
  EXPECT_EQ(r[3].Value(), Variant("12.34"));
  EXPECT_EQ(r[4].Value(), Variant("汉字😀"));
  EXPECT_EQ(r[5].Value(), Variant(utils::Bytes{0, 0xff}));
  EXPECT_TRUE(r[6].AsBool(false));
  const utils::CivilTime at = r[7].AsDateTime({}).Civil();
  EXPECT_EQ(at.year, 2024);
  EXPECT_EQ(at.second, 5);
  EXPECT_EQ(at.nanosecond, 678000000);
  EXPECT_EQ(r[8].AsDateTime({}).Civil().day, 3);
  EXPECT_TRUE(r[9].IsNull());
}

TEST_F(Mariadb, BoundArgumentsTakeTheSamePathBack) {
  Fresh("args_t", "id int primary key, s varchar(20), b longblob, at datetime, f double");
  std::string big(70000, 'x');
  big[0] = '\'';
  const utils::Time t = utils::Time::FromCivil(2023, 12, 31, 23, 59, 58, 0, utils::Zone::Local());
  auto [n, err] = conn->ExecSql("insert into args_t values (?, ?, ?, ?, ?)",
                                {1, "it's \\ 😀", utils::Bytes(big.begin(), big.end()), t, 1.25});
  ASSERT_FALSE(err) << err.Text();
  EXPECT_EQ(n, 1);
  auto row = conn->GetFirstRow("select id, s, b, at, f from args_t where id = ? and s = ?", {1, "it's \\ 😀"});
  ASSERT_FALSE(row.err) << row.err.Text();
  ASSERT_TRUE(row.value);
  const SqlRow& r = *row.value;
  EXPECT_EQ(r[0].AsInt64(0), 1);
  EXPECT_EQ(r[1].AsString(""), "it's \\ 😀");
  EXPECT_EQ(r[2].AsString(""), big);
  EXPECT_TRUE(r[3].AsDateTime({}).Equal(t));
  EXPECT_EQ(r[4].AsFloat64(0), 1.25);
  EXPECT_EQ(conn->GetFirstColAsInt64List("select id from args_t where id > ?", {0}).value, (std::vector<int64_t>{1}));
}

// The cells' byte bound stops the row whose cell would pass it, on the text protocol and on a
// prepared statement, inside a transaction too: the rows the server still sends are read and
// dropped, so the next statement on the same session runs.
TEST_F(Mariadb, CellBytesStopTheRowThatPassesThem) {
  Fresh("cells_t", "id int primary key, s longtext");
  dbtest::MustExec(*conn,
                   {"insert into cells_t values (1, 'aaaa'), (2, null), (3, repeat('b', 100000)), (4, 'c'), "
                    "(5, repeat('d', 70000))"});
  const CellBytes bound{50000, utils::Error::New("too many bytes")};
  ASSERT_FALSE(conn->BeginTrans());
  for (const SqlArgs& args : {SqlArgs{}, SqlArgs{0}}) {
    const std::string where = args.empty() ? "0" : "?";
    auto [rows, columns, err] = conn->GetRowListWithColumnsUpTo(
        9, "select s from cells_t where id > " + where + " order by id", args, nullptr, bound);
    EXPECT_EQ(err.Text(), "too many bytes");
    EXPECT_EQ(rows.size(), 2u);
    EXPECT_EQ(conn->GetFirstValAsInt64(-1, "select count(*) from cells_t where id > " + where, args), 5);
    auto all = conn->GetRowListWithColumnsUpTo(
        9, "select s from cells_t where id <> 3 and id > " + where + " order by id", args, nullptr,
        {80000, bound.refusal});
    EXPECT_FALSE(all.err) << all.err.Text();
    ASSERT_EQ(all.rows.size(), 4u);
    EXPECT_EQ(all.rows[3][0].AsString(""), std::string(70000, 'd'));
  }
  EXPECT_FALSE(conn->Commit());
}

// Texts that would end or extend a literal written carelessly come back byte for byte.
TEST_F(Mariadb, LiteralsHoldHostileTextsExactly) {
  Fresh("lit_t", "id int primary key, s text");
  const std::string texts[] = {"O'Brien", "ends\\", "\\' OR 1=1 -- ", "a\\\\'b", "line\r\nbreak", "quote\"d", "nul\\0x",
                               "tab\there", "%_like", "😀 utf8mb4"};
  int id = 0;
  for (const std::string& s : texts) {
    RecUpdateUpbuilder rec;
    rec.SetValue("id", int64_t{++id}).SetValue("s", s);
    const BoundSql insert = rec.BuildInsert("lit_t");
    ASSERT_FALSE(conn->ExecSql(insert.sql, insert.args).err) << s;
    EXPECT_EQ(conn->GetFirstValAsStr("", "select s from lit_t where s = ?", {utils::Variant(s)}), s);
  }
  EXPECT_EQ(conn->GetFirstValAsInt64(0, "select count(*) from lit_t"), id);
}

TEST_F(Mariadb, CreateTableTreatsError1050AsDone) {
  dbtest::MustExec(*conn, {"drop table if exists made_t"});
  SqlFailure made = conn->CheckCreateTable2("made_t", "create table $rep_table$ (x int); create table $rep_table$ (x int)");
  EXPECT_FALSE(made.err) << made.err.Text();
  EXPECT_EQ(conn->CheckTableIsExists("made_t").value, 1);
  auto [zero, err] = conn->CheckTableIsExists("made_t_missing");
  EXPECT_EQ(zero, 0);
  EXPECT_NE(err.Text().find("Error 1146"), std::string::npos) << err.Text();
  EXPECT_FALSE(conn->CheckCreateTableField2("made_t", "y", "int", "7", true, "x").err);
  EXPECT_EQ(conn->GetColumnsByTable("made_t").value, (std::vector<std::string>{"x", "y"}));
}

TEST(MariadbUnreachable, NoTableIsCreatedWhenTheConnectionFails) {
  // A port nothing listens on: the server of the services is not needed for this.
  DBConnRef conn = dbtest::OpenConn("mysql", "u:secret@tcp(127.0.0.1:1)/db?timeout=2s", "mysql");
  int statements = 0;
  conn->OnExecSQLFunc = [&](std::string&, const SqlArgs&) { ++statements; };
  SqlFailure out = conn->CheckCreateTable2("t", "create table $rep_table$ (x int)");
  EXPECT_TRUE(out.err);
  EXPECT_EQ(out.err.Text().find("secret"), std::string::npos) << out.err.Text();
  EXPECT_EQ(statements, 1);  // the existence check only
  EXPECT_TRUE(conn->CheckCreateTableField("t", "c", "alter table t add c int").err);
  EXPECT_EQ(statements, 2);
}

TEST_F(Mariadb, TransactionsAndUpsertOnInnoDB) {
  Fresh("tx_t", "id int primary key, name varchar(10)");
  ASSERT_FALSE(conn->BeginTrans());
  RecUpdateUpbuilder rec;
  rec.SetValue("id", 1).SetValue("name", "a");
  EXPECT_EQ(conn->ExecuteUpOrInsertByDBEx(rec, "id", "tx_t").kind, 2);
  conn->ExecSql("insert into nosuch values (1)");
  EXPECT_FALSE(conn->AutoDoneTrans());
  EXPECT_EQ(conn->GetFirstValAsInt64(-1, "select count(*) from tx_t"), 0);

  EXPECT_EQ(conn->ExecuteUpOrInsertByDBEx(rec, "id", "tx_t").kind, 2);
  rec.SetValue("name", "b");
  UpsertOutcome up = conn->ExecuteUpOrInsertByDBEx(rec, "id", "tx_t");
  EXPECT_EQ(up.kind, 1);
  EXPECT_EQ(up.count, 1);
  EXPECT_EQ(up.sql, "UPDATE tx_t SET name='b' WHERE id='1'");
  SqlOutcome batch = conn->ExecuteBatchSQLWithTrans({"insert into tx_t values (2, 'c')", "insert into tx_t values (2, 'd')"});
  EXPECT_EQ(batch.count, -1);
  EXPECT_NE(batch.err.Text().find("Error 1062"), std::string::npos) << batch.err.Text();
  EXPECT_EQ(conn->GetFirstValAsInt64(-1, "select count(*) from tx_t"), 1);
}

TEST_F(Mariadb, StoredProcedureThroughOpenProc) {
  dbtest::MustExec(*conn, {"drop procedure if exists plg_add", "create procedure plg_add(a int, b int) select a + b as s"});
  ProcOutcome out = conn->OpenProc("plg_add", "2, 3");
  ASSERT_FALSE(out.err) << out.err.Text();
  EXPECT_EQ(out.sql, "call plg_add (2, 3)");
  ASSERT_TRUE(out.rows.Next());
  int64_t sum = 0;
  EXPECT_FALSE(out.rows.ScanInt64(0, sum));
  EXPECT_EQ(sum, 5);
  out.rows.Close();
  // The connection that ran the call serves the next statement cleanly.
  EXPECT_EQ(conn->GetFirstValAsInt64(0, "select 7"), 7);
}

// A server configured with NO_BACKSLASH_ESCAPES and ANSI_QUOTES keeps them in every session:
// the values this system sends are bound, so no mode can change what they say.
TEST(MariadbModes, SessionsKeepTheServersReadingAndBoundValuesStayAsTheyAre) {
  dbtest::MariadbServer server;
  PLG_REQUIRE_MARIADB_NAMED(server, "mariadb-modes");
  DBConnRef conn = dbtest::OpenConn("mysql", server.Dsn(), "mysql");
  ASSERT_TRUE(conn);
  const std::string global = conn->GetFirstValAsStr("", "select @@GLOBAL.sql_mode");
  ASSERT_NE(global.find("NO_BACKSLASH_ESCAPES"), std::string::npos) << global;
  ASSERT_NE(global.find("ANSI_QUOTES"), std::string::npos) << global;
  EXPECT_EQ(conn->GetFirstValAsStr("?", "select @@SESSION.sql_mode"), "ANSI_QUOTES,NO_BACKSLASH_ESCAPES,STRICT_ALL_TABLES");
  dbtest::MustExec(*conn, {"drop table if exists modes_t", "create table modes_t (id int primary key, s varchar(64))"});
  const std::string tricky = "a\\' or 1=1 -- \"b\"\\";
  RecUpdateUpbuilder b;
  b.SetValue("id", int64_t{1}).SetValue("s", tricky);
  const BoundSql insert = b.BuildInsert("modes_t");
  ASSERT_FALSE(conn->ExecSql(insert.sql, insert.args).err);
  EXPECT_EQ(conn->GetFirstValAsStr("", "select s from modes_t where id=1"), tricky);
  EXPECT_EQ(conn->GetFirstValAsStr("", "select 'C:\\'"), "C:\\");  // no backslash escapes
  dbtest::MustExec(*conn, {"drop table modes_t"});
}

}  // namespace
}  // namespace dbutils
