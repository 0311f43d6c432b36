#include "db/db_conn.h"

#include <gtest/gtest.h>

#include <thread>

#include "db/db_fixture.h"
#include "support/temp_dir.h"

namespace dbutils {
namespace {

using dbtest::MemoryConn;
using dbtest::MustExec;

class DBConnTest : public testing::Test {
 protected:
  void SetUp() override {
    conn = MemoryConn();
    ASSERT_TRUE(conn);
    MustExec(*conn, {"create table t (id integer primary key, name text, n integer)"});
  }
  int64_t Count() { return conn->GetFirstValAsInt64(-1, "select count(*) from t"); }
  DBConnRef conn;
};

TEST_F(DBConnTest, StatementsRunAndReportRowsAffectedAndErrors) {
  auto [n, err] = conn->ExecSql("insert into t (id, name) values (1, 'a'), (2, 'b')");
  EXPECT_FALSE(err);
  EXPECT_EQ(n, 2);
  EXPECT_FALSE(conn->LastOperaError());
  auto [bad, badErr] = conn->ExecSql("insert into nosuch values (1)");
  EXPECT_EQ(bad, 0);
  ASSERT_TRUE(badErr);
  EXPECT_EQ(conn->LastOperaError(), badErr);
  EXPECT_NE(badErr.Text().find("no such table"), std::string::npos) << badErr.Text();
  EXPECT_EQ(conn->ExecSql("update t set n = ? where id = ?", {int64_t{7}, 2}).value, 1);
  EXPECT_EQ(conn->GetFirstValAsInt64(0, "select n from t where id = ?", {2}), 7);
}

TEST_F(DBConnTest, ExecHookRewritesTheTextWhileDebugInfoShowsWhatWasPassed) {
  DBConnRef limited;
  utils::BlockCounterRef counter;
  {
    dbtest::HandleLimitScope scope(4);
    counter = GetDBConnBlock(":memory:");
    limited = dbtest::OpenConn("sqlite3", ":memory:", "sqlite3");
  }
  MustExec(*limited, {"create table t (id integer)"});
  limited->OnExecSQLFunc = [](std::string& sql, const SqlArgs&) {
    if (sql == "insert into t values (1)") sql = "insert into t values (2)";
  };
  EXPECT_FALSE(limited->ExecSql("insert into t values (1)").err);
  EXPECT_EQ(limited->GetFirstValAsInt64(0, "select id from t"), 2);
  EXPECT_FALSE(limited->ExecSql("insert into t values (1)").err);
  const std::string report = counter->String();
  EXPECT_NE(report.find("]:insert into t values (1)"), std::string::npos) << report;
  EXPECT_NE(report.find("max:4, block cnt:1\r\n"), std::string::npos) << report;
  limited->Close();
  EXPECT_EQ(counter->UseCnt(), 0);
}

TEST(DBConnBlock, ThirdHandleWaitsUntilOneOfTwoIsClosed) {
  dbtest::HandleLimitScope scope(2);
  const utils::BlockCounterRef counter = GetDBConnBlock(":memory:");
  DBConnRef a = MemoryConn(), b = MemoryConn();
  a->ExecSql("select 1");
  b->ExecSql("select 2");
  const std::string report = counter->String();
  EXPECT_NE(report.find("max:2, block cnt:2\r\n"), std::string::npos) << report;
  EXPECT_NE(report.find("debuginfo:["), std::string::npos) << report;
  EXPECT_NE(report.find("]:select 1, callstack:"), std::string::npos) << report;
  EXPECT_NE(report.find("]:select 2, callstack:"), std::string::npos) << report;

  EXPECT_FALSE(counter->TryBeginUse());  // no token is free, so a third opening must wait

  DBConnRef c;
  std::thread third([&] { c = MemoryConn(); });
  a->Close();
  third.join();
  ASSERT_TRUE(c);
  EXPECT_EQ(counter->UseCnt(), 2);
  SetDBConnBlockMax(0);  // open handles keep the counter that issued their tokens
  b.reset();  // a handle let go without Close gives its token back too
  c->Close();
  EXPECT_EQ(counter->UseCnt(), 0);
}

// A request must not hang behind handles stuck in slow statements: opening gives up after the
// bounded wait with a clear error, and the handle it did not get costs no token.
TEST(DBConnBlock, OpeningGivesUpAfterTheBoundedWait) {
  dbtest::HandleLimitScope scope(1);
  const utils::BlockCounterRef counter = GetDBConnBlock(":memory:");
  const auto saved = GetDBConnBlockWait();
  SetDBConnBlockWait(std::chrono::milliseconds(50));
  DBConnRef held = MemoryConn();
  platform::sqldb::DBRef db;
  ASSERT_FALSE(platform::sqldb::DB::Open("sqlite3", ":memory:", db));
  auto [conn, err] = DBConn::NewDBConnWithDriverName(db, "sqlite3", "sqlite3", ":memory:");
  EXPECT_FALSE(conn);
  EXPECT_EQ(err.Text(), "数据库连接数已达上限(1), 等待50毫秒后仍无空闲连接");
  EXPECT_EQ(counter->UseCnt(), 1);
  held->Close();
  DBConnRef next = MemoryConn();
  EXPECT_TRUE(next);
  next->Close();
  EXPECT_EQ(counter->UseCnt(), 0);
  SetDBConnBlockWait(saved);
}

// EndTrans is all or nothing: any failure, of a statement or of the caller's work, rolls back.
TEST_F(DBConnTest, EndTransRollsBackOnAnyFailure) {
  const struct {
    bool failedStatement;
    utils::Error outcome;
    int64_t rows;
  } cases[] = {
      {false, {}, 1},
      {true, {}, 0},
      {false, utils::Error::New("a key value is missing"), 0},
  };
  for (const auto& c : cases) {
    MustExec(*conn, {"delete from t"});
    ASSERT_FALSE(conn->BeginTrans());
    if (c.failedStatement) conn->ExecSql("insert into nosuch values (1)");
    conn->ExecSql("insert into t (id) values (1)");  // the last statement succeeds every time
    EXPECT_FALSE(conn->EndTrans(c.outcome));
    EXPECT_FALSE(conn->InTrans());
    EXPECT_EQ(Count(), c.rows) << c.failedStatement << " " << c.outcome.Text();
  }
  EXPECT_FALSE(conn->EndTrans({}));  // without a transaction: nothing
}

TEST_F(DBConnTest, RowListUpToALimitReadsNoMore) {
  MustExec(*conn, {"insert into t (id) values (1), (2), (3)"});
  auto [rows, columns, err] = conn->GetRowListWithColumnsUpTo(2, "select id from t order by id");
  EXPECT_FALSE(err) << err.Text();
  EXPECT_EQ(rows.size(), 2u);
  EXPECT_EQ(columns, std::vector<std::string>{"id"});
}

// The cells' byte bound stops the row whose cell would pass it, before the cell is copied, with
// the caller's refusal; NULL takes nothing, and the handle runs its next statement as before.
TEST_F(DBConnTest, CellBytesStopTheRowThatPassesThem) {
  MustExec(*conn, {"insert into t (id, name) values (1, 'aaaa'), (2, null), (3, 'bbbbbbb'), (4, 'c')"});
  const CellBytes bound{10, utils::Error::New("too many bytes")};
  for (const SqlArgs& args : {SqlArgs{}, SqlArgs{0}}) {
    const std::string sql =
        std::string("select name from t where id > ") + (args.empty() ? "0" : "?") + " order by id";
    auto [rows, columns, err] = conn->GetRowListWithColumnsUpTo(9, sql, args, nullptr, bound);
    EXPECT_EQ(err.Text(), "too many bytes");
    EXPECT_EQ(rows.size(), 2u);
    auto all = conn->GetRowListWithColumnsUpTo(9, "select name from t order by id", {}, nullptr,
                                               {12, bound.refusal});
    EXPECT_FALSE(all.err) << all.err.Text();
    EXPECT_EQ(all.rows.size(), 4u);
  }
}

TEST_F(DBConnTest, TransactionsFinishByTheLastStatement) {
  // Failed last statement: rolled back.
  ASSERT_FALSE(conn->BeginTrans());
  conn->ExecSql("insert into t (id) values (1)");
  conn->ExecSql("insert into nosuch values (1)");
  EXPECT_FALSE(conn->AutoDoneTrans());
  EXPECT_EQ(Count(), 0);
  // A failure followed by a success: committed.
  ASSERT_FALSE(conn->BeginTrans());
  conn->ExecSql("insert into nosuch values (1)");
  conn->ExecSql("insert into t (id) values (2)");
  EXPECT_FALSE(conn->AutoDoneTrans());
  EXPECT_EQ(Count(), 1);
  // Without a transaction AutoDoneTrans does nothing.
  EXPECT_FALSE(conn->AutoDoneTrans());
  EXPECT_FALSE(conn->InTrans());
}

TEST_F(DBConnTest, CommitOrRollBackWithoutTransactionFails) {
  ASSERT_FALSE(conn->BeginTrans());
  EXPECT_FALSE(conn->Commit());
  EXPECT_EQ(conn->Commit().Text(), "None tx!");
  EXPECT_EQ(conn->RollBack().Text(), "None tx!");
}

TEST_F(DBConnTest, ResetfuncRunsOnThePoolWhileTheTransactionStaysOpen) {
  ASSERT_FALSE(conn->BeginTrans());
  conn->Resetfunc();
  EXPECT_TRUE(conn->InTrans());
  EXPECT_FALSE(conn->RollBack());
}

TEST(DBConnClose, ClosingInsideATransactionRollsItBack) {
  testsupport::TempDir dir;
  const std::string file = dir.File("t.db");
  {
    DBConnRef conn = dbtest::OpenConn("sqlite3", file, "sqlite3");
    MustExec(*conn, {"create table t (id integer)"});
    ASSERT_FALSE(conn->BeginTrans());
    MustExec(*conn, {"insert into t values (1)"});
    EXPECT_FALSE(conn->Close());
  }
  DBConnRef again = dbtest::OpenConn("sqlite3", file, "sqlite3");
  EXPECT_EQ(again->GetFirstValAsInt64(-1, "select count(*) from t"), 0);
}

TEST_F(DBConnTest, QueryShapes) {
  MustExec(*conn, {"insert into t values (1, 'a', 10), (2, null, 20), (3, 'c', 30)"});
  int seen = 0;
  auto [count, err] = conn->RangeRows([&](const SqlRow& row, const utils::Error&) { return ++seen < 2 && !row.empty(); },
                                      "select id from t order by id");
  EXPECT_FALSE(err);
  EXPECT_EQ(count, 2);  // the row that stopped the walk counts

  std::vector<std::string> columnsSeen;
  auto ex = conn->RangeRowsEx(
      [&](int64_t index, const SqlRow&, const std::vector<std::string>& columns, const utils::Error&) {
        columnsSeen = columns;
        return index < 1;
      },
      "select id, name from t order by id");
  EXPECT_EQ(ex.value, 2);
  EXPECT_EQ(columnsSeen, (std::vector<std::string>{"id", "name"}));

  auto list = conn->GetRowList("select id, name from t order by id");
  ASSERT_EQ(list.value.size(), 3u);
  EXPECT_TRUE(list.value[1][1].IsNull());
  EXPECT_EQ(conn->LastRows().size(), 3u);

  auto first = conn->GetFirstRowWithColumns("select name, n from t where id = 3");
  ASSERT_EQ(first.rows.size(), 1u);
  EXPECT_EQ(first.rows[0][0].AsString(""), "c");
  EXPECT_EQ(first.columns, (std::vector<std::string>{"name", "n"}));

  auto none = conn->GetFirstVal("select id from t where id = 99");
  EXPECT_FALSE(none.err);
  EXPECT_FALSE(none.value.has_value());
  EXPECT_EQ(conn->GetFirstValAsStr("dflt", "select name from t where id = 99"), "dflt");
  EXPECT_EQ(conn->GetFirstValAsStr("dflt", "select name from nosuch"), "dflt");
  EXPECT_EQ(conn->GetFirstValAsStr("dflt", "select name from t where id = 1"), "a");

  EXPECT_EQ(conn->GetColumnIdxVals(1, "select id, n from t order by id").value.size(), 3u);
  EXPECT_EQ(conn->GetFirstColAsInt64List("select n from t order by id").value, (std::vector<int64_t>{10, 20, 30}));
  EXPECT_EQ(conn->GetFirstColAsStringList("select id from t order by id").value,
            (std::vector<std::string>{"1", "2", "3"}));
  auto nulls = conn->GetFirstColAsStringList("select name from t order by id");
  EXPECT_EQ(nulls.value, (std::vector<std::string>{"a"}));  // the NULL of row 2 ends the list
  EXPECT_TRUE(nulls.err);
  EXPECT_EQ(conn->GetRowCount("select * from t").value, 3);
  EXPECT_EQ(conn->GetColumnsByTable("t").value, (std::vector<std::string>{"id", "name", "n"}));
  EXPECT_TRUE(conn->GetColumnsByTable("nosuch").err);
}

TEST_F(DBConnTest, TimeListReadsDateTexts) {
  MustExec(*conn, {"create table d (at text)", "insert into d values ('2024-05-06 07:08:09'), ('nonsense')"});
  auto [times, err] = conn->GetFirstColAsTimeList("select at from d order by at");
  ASSERT_EQ(times.size(), 1u);
  EXPECT_EQ(times[0].Civil().year, 2024);
  EXPECT_TRUE(err);
}

TEST_F(DBConnTest, BatchTrimsAndSkipsEmptyStatements) {
  std::vector<std::string> seen;
  conn->OnExecSQLFunc = [&](std::string& sql, const SqlArgs&) { seen.push_back(sql); };
  SqlOutcome out = conn->ExecuteBatchSQL({" \r\n", " insert into t (id) values (1) ", ""});
  EXPECT_FALSE(out.err);
  EXPECT_EQ(out.count, 1);
  EXPECT_EQ(seen, (std::vector<std::string>{"insert into t (id) values (1)"}));
}

TEST_F(DBConnTest, BatchStopsAtTheFirstFailure) {
  SqlOutcome out = conn->ExecuteBatchSQL({"insert into t (id) values (1)", "\tinsert into nosuch values (1) ",
                                          "insert into t (id) values (2)"});
  EXPECT_EQ(out.count, -1);
  EXPECT_EQ(out.sql, "insert into nosuch values (1)");
  EXPECT_TRUE(out.err);
  EXPECT_EQ(Count(), 1);
}

TEST_F(DBConnTest, BatchWithTransLeavesNothingOfAFailedBatch) {
  SqlOutcome out = conn->ExecuteBatchSQLWithTrans({"insert into t (id) values (1)", "bogus statement"});
  EXPECT_EQ(out.count, -1);
  EXPECT_EQ(out.sql, "bogus statement");
  EXPECT_EQ(Count(), 0);
  out = conn->ExecSqlsWithSpliter("insert into t (id) values (1);;insert into t (id) values (2)", ";");
  EXPECT_EQ(out.count, 2);
}

TEST_F(DBConnTest, BatchExHandsFailuresToTheCallbackWithTheirPosition) {
  std::vector<int> positions;
  const int64_t total = conn->ExecuteBatchSQLEx(
      [&](int position, const std::string& sql, const utils::Error&) {
        positions.push_back(position);
        return sql != "stop here";
      },
      {"", "bad one", "insert into t (id) values (1)", "stop here", "insert into t (id) values (2)"});
  EXPECT_EQ(positions, (std::vector<int>{1, 3}));
  EXPECT_EQ(total, 1);
  EXPECT_EQ(conn->ExecuteBatchSQLEx(nullptr, {"bad", "insert into t (id) values (3)"}), 1);
}

TEST_F(DBConnTest, NextSQLStopsOnEmptyTextAndReportsThePreviousStep) {
  int calls = 0;
  SqlOutcome none = conn->ExecuteNextSQL([&](int, int64_t, const auto&) { return ++calls, NextSQL{}; });
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(none.count, 0);
  EXPECT_EQ(none.sql, "");
  EXPECT_FALSE(none.err);

  SqlOutcome two = conn->ExecuteNextSQL([&](int step, int64_t prev, const std::optional<std::vector<SqlRow>>& rows) {
    if (step == 0) return NextSQL{0, "insert into t (id) values (1), (2)"};
    if (step == 1) {
      EXPECT_EQ(prev, 2);
      EXPECT_FALSE(rows);
      return NextSQL{1, "select id from t"};
    }
    EXPECT_TRUE(rows);
    return NextSQL{};
  });
  EXPECT_EQ(two.count, 2);
  EXPECT_EQ(two.sql, "select id from t");
  SqlOutcome bad = conn->ExecuteNextSQL([](int, int64_t, const auto&) { return NextSQL{1, "select * from nosuch"}; });
  EXPECT_EQ(bad.count, -1);
  EXPECT_EQ(bad.sql, "select * from nosuch");
}

TEST_F(DBConnTest, UpsertInsertsThenUpdatesByKey) {
  RecUpdateUpbuilder rec;
  rec.SetValue("id", int64_t{1}).SetValue("name", "a");
  UpsertOutcome first = conn->ExecuteUpOrInsertByDBEx(rec, "id", "t");
  EXPECT_FALSE(first.err);
  EXPECT_EQ(first.kind, 2);
  EXPECT_EQ(first.sql, "INSERT INTO t (id,name) VALUES(1,'a')");
  rec.SetValue("name", "b");
  UpsertOutcome second = conn->ExecuteUpOrInsertByDBEx(rec, "id", "t");
  EXPECT_EQ(second.kind, 1);
  EXPECT_EQ(second.count, 1);
  EXPECT_EQ(second.sql, "UPDATE t SET name='b' WHERE id=1");
  EXPECT_EQ(conn->GetFirstValAsStr("", "select name from t where id = 1"), "b");
}

// Another writer inserts the key between the probe and the insert (here: the probe is made to
// miss the row that is there): the insert fails on the key and runs once more as the update,
// without the values only inserted records get.
TEST_F(DBConnTest, UpsertThatLosesTheInsertToAnotherWriterUpdates) {
  MustExec(*conn, {"insert into t (id, name, n) values (7, 'old', 1)"});
  conn->OnQrySQLFunc = [](std::string& sql, const SqlArgs&) {
    if (sql.starts_with("select 1 as id")) sql += " and 1=0";
  };
  RecUpdateUpbuilder rec;
  rec.SetValue("id", int64_t{7}).SetValue("name", "new");
  rec.BeforeBuildFunc = [](RecUpdateUpbuilder& b, int kind) {
    if (kind == kBuildInsert) b.SetValue("n", int64_t{99});
    return true;
  };
  UpsertOutcome out = conn->ExecuteUpOrInsertByDBEx(rec, "id", "t");
  EXPECT_FALSE(out.err) << out.err.Text();
  EXPECT_EQ(out.kind, 1);
  EXPECT_EQ(out.count, 1);
  EXPECT_EQ(out.sql, "UPDATE t SET name='new' WHERE id=7");
  EXPECT_EQ(conn->GetFirstValAsStr("", "select name || n from t where id = 7"), "new1");

  // Any other failure of the insert is the upsert's.
  UpsertOutcome bad = conn->ExecuteUpOrInsertByDBEx(rec.SetValue("nosuch", int64_t{1}), "id", "t");
  EXPECT_EQ(bad.kind, 2);
  EXPECT_TRUE(bad.err);
}

// The probe finds the row and there is nothing to set: no UPDATE runs and no row counts as
// written (the probe's row once did, so a batch reported records it never wrote).
TEST_F(DBConnTest, UpsertWithOnlyKeyValuesWritesAndCountsNothing) {
  MustExec(*conn, {"insert into t (id) values (5)"});
  RecUpdateUpbuilder rec;
  rec.SetValue("id", int64_t{5});
  UpsertOutcome out = conn->ExecuteUpOrInsertByDBEx(rec, "id", "t");
  EXPECT_FALSE(out.err);
  EXPECT_EQ(out.kind, 1);
  EXPECT_EQ(out.count, 0);
  EXPECT_TRUE(out.nothing_to_update);
  EXPECT_EQ(out.sql, "select 1 as id from t where id=5");
  EXPECT_EQ(conn->ExecuteUpOrInsertByRecUp(rec).count, 0);
}

TEST_F(DBConnTest, UpsertWithoutKeyValueIsRefused) {
  RecUpdateUpbuilder rec;
  rec.SetValue("name", "x");
  rec.KeyFields = "id";
  rec.Uptablename = "t";
  UpsertOutcome out = conn->ExecuteUpOrInsertByDBEx(rec, "id", "t");
  EXPECT_EQ(out.err.Text(), "需要指定更新主键的值");
  EXPECT_EQ(out.kind, 0);
  EXPECT_EQ(out.count, 0);
  EXPECT_EQ(conn->ExecuteUpOrInsertByRecUp(rec).err.Text(), "需要指定更新主键的值");
}

TEST_F(DBConnTest, CreateTableRunsTheScriptOnlyForAMissingTable) {
  int scripts = 0;
  conn->OnExecSQLFunc = [&](std::string& sql, const SqlArgs&) { scripts += sql.starts_with("create") ? 1 : 0; };
  EXPECT_FALSE(conn->CheckCreateTable2("t", "create table $rep_table$ (x int)").err);
  EXPECT_EQ(scripts, 0);
  SqlFailure made = conn->CheckCreateTable2(
      "fresh", "create table $rep_table$ (x int);\n create index $rep_table$_x on $rep_table$ (x); ");
  EXPECT_FALSE(made.err) << made.err.Text();
  EXPECT_EQ(scripts, 2);
  EXPECT_EQ(conn->CheckTableIsExists("fresh").value, 1);
  SqlFailure bad = conn->CheckCreateTable2("other", "create table $rep_table$ (x int); bogus");
  EXPECT_EQ(bad.sql, "bogus");
  EXPECT_TRUE(conn->CheckCreateTable("other2", "bogus"));
}

TEST_F(DBConnTest, AddColumnOnlyWhenMissing) {
  EXPECT_FALSE(conn->CheckTableFieldIsExists("t", "name"));
  EXPECT_TRUE(conn->CheckTableFieldIsExists("t", "nosuch"));
  EXPECT_FALSE(conn->CheckCreateTableField("t", "extra", "alter table t add column extra int;").err);
  EXPECT_FALSE(conn->CheckTableFieldIsExists("t", "extra"));
  EXPECT_FALSE(conn->CheckCreateTableField2("t", "c", "int", "0", false, "").err);
  EXPECT_FALSE(conn->CheckTableFieldIsExists("t", "c"));
  SqlFailure bad = conn->CheckCreateTableField2("t", "d", "int", "", true, "c");  // sqlite knows no AFTER
  EXPECT_EQ(bad.sql, "ALTER TABLE t ADD COLUMN d int NULL  AFTER c;");
  EXPECT_TRUE(bad.err);
}

TEST(DBConnSchema, MakeAddFieldSQL) {
  EXPECT_EQ(DBConn::MakeAddFieldSQL("t", "c", "int", "0", false, ""), "ALTER TABLE t ADD COLUMN c int DEFAULT 0;");
  EXPECT_EQ(DBConn::MakeAddFieldSQL("t", "c", "varchar(8)", "'x'", true, "b"),
            "ALTER TABLE t ADD COLUMN c varchar(8) NULL  DEFAULT 'x' AFTER b;");
}

TEST_F(DBConnTest, OpenProcKnowsTwoDialects) {
  ProcOutcome out = conn->OpenProc("p", "1");
  EXPECT_EQ(out.err.Text(), "unkown drivername:sqlite3 for DBConn.OpenProc p 1");
  EXPECT_EQ(out.sql, "");
}

// SQLite reads SQL text only up to a NUL: a text holding U+0000 is written so that it is stored
// and read back whole, next to quotes and invalid UTF-8; SQL text with a NUL is refused.
TEST(DBConnSqlite, TextWithNulIsStoredAndReadBackWhole) {
  auto conn = MemoryConn();
  MustExec(*conn, {"create table nul_t (id integer primary key, s text)"});
  const std::string texts[] = {std::string("a\0b", 3), std::string("\0", 1), std::string("x'\0'--\0", 7),
                               std::string("\0\xff", 2)};
  int64_t id = 0;
  for (const std::string& text : texts) {
    RecUpdateUpbuilder b;
    b.Dialect = SqlDialect::SQLite;
    b.SetValue("id", ++id).SetValue("s", text);
    const BoundSql insert = b.BuildInsert("nul_t");
    ASSERT_FALSE(conn->ExecSql(insert.sql, insert.args).err);
    const std::string want = text.back() == '\xff' ? std::string("\0\xEF\xBF\xBD", 4) : text;
    EXPECT_EQ(conn->GetFirstValAsStr("?", "select s from nul_t where id=" + std::to_string(id)), want);
    EXPECT_EQ(conn->GetFirstValAsInt64(0, "select length(CAST(s AS BLOB)) from nul_t where id=" + std::to_string(id)),
              static_cast<int64_t>(want.size()));
  }
  EXPECT_TRUE(conn->ExecSql(std::string("select 1; \0 drop table nul_t", 27)).err);
}

}  // namespace
}  // namespace dbutils
