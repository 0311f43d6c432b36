#include <gtest/gtest.h>

#include <functional>
#include <thread>

#include "platform/sqldb/db.h"
#include "platform/sqldb/internal/mysql_dsn.h"
#include "support/temp_dir.h"

namespace platform::sqldb {
namespace {

DBRef OpenMemory() {
  DBRef db;
  const os::Error err = DB::Open("sqlite3", ":memory:", db);
  EXPECT_FALSE(err) << err.Text();
  return db;
}

void MustExec(DB& db, const std::string& sql) {
  ExecResult r;
  const os::Error err = db.Exec(sql, {}, r);
  ASSERT_FALSE(err) << sql << ": " << err.Text();
}

TEST(SqlDrivers, BuiltInDriversAreRegisteredAndUnknownOnesRefused) {
  const std::vector<std::string> names = DriverNames();
  EXPECT_NE(std::find(names.begin(), names.end(), "sqlite3"), names.end());
  EXPECT_NE(std::find(names.begin(), names.end(), "mysql"), names.end());
  DBRef db;
  EXPECT_EQ(DB::Open("nosuch", "x", db).Text(), "sql: unknown driver \"nosuch\"");
  EXPECT_FALSE(RegisterDriver("sqlite3", FindDriver("mysql")));
}

TEST(MysqlDsn, ReadsTheUsualForms) {
  internal::MysqlDsn d;
  ASSERT_FALSE(internal::ParseMysqlDsn("root:p@ss/w:rd@tcp(db.local:3307)/shop?charset=utf8mb4&timeout=5s", d));
  EXPECT_EQ(d.user, "root");
  EXPECT_EQ(d.password, "p@ss/w:rd");
  EXPECT_EQ(d.host, "db.local");
  EXPECT_EQ(d.port, 3307u);
  EXPECT_EQ(d.dbname, "shop");
  EXPECT_EQ(d.connect_timeout, std::chrono::seconds(5));

  ASSERT_FALSE(internal::ParseMysqlDsn("u@unix(/run/my.sock)/db", d));
  EXPECT_EQ(d.socket, "/run/my.sock");
  ASSERT_FALSE(internal::ParseMysqlDsn("/db", d));
  EXPECT_EQ(d.host, "127.0.0.1");
  EXPECT_EQ(d.port, 3306u);
  ASSERT_FALSE(internal::ParseMysqlDsn("u:p@tcp([::1]:3308)/db?readTimeout=1m500ms", d));
  EXPECT_EQ(d.host, "::1");
  EXPECT_EQ(d.port, 3308u);
  EXPECT_EQ(d.read_timeout, std::chrono::milliseconds(60500));
}

TEST(MysqlDsn, RefusesMalformedStringsWithoutShowingThePassword) {
  const char* bad[] = {"u:secret@tcp(h:3306)", "u:secret@tcp(h:99999)/db", "u:secret@udp(h)/db",
                       "u:secret@tcp(h)/db?bogus=1", "u:secret@tcp(h)/db?timeout=soon", "u:secret@tcp(h/db"};
  for (const char* dsn : bad) {
    internal::MysqlDsn d;
    const os::Error err = internal::ParseMysqlDsn(dsn, d);
    EXPECT_TRUE(err) << dsn;
    EXPECT_EQ(err.Text().find("secret"), std::string::npos) << err.Text();
  }
}

TEST(SqliteDriver, MemoryDatabaseIsSharedByThePoolAndPrivateToItsDB) {
  DBRef a = OpenMemory(), b = OpenMemory();
  MustExec(*a, "create table t (x int)");
  // Two cursors at once need two connections; both see the same database.
  Rows first, second;
  ASSERT_FALSE(a->Query("select count(*) from t", {}, first));
  ASSERT_FALSE(a->Query("select count(*) from t", {}, second));
  EXPECT_TRUE(first.Next());
  EXPECT_TRUE(second.Next());
  ExecResult r;
  EXPECT_TRUE(b->Exec("select * from t", {}, r));  // another DB has a database of its own
}

TEST(SqliteDriver, OneStatementPerCallAndArgumentsCounted) {
  DBRef db = OpenMemory();
  ExecResult r;
  EXPECT_EQ(db->Exec("create table t (x int); drop table t", {}, r).Text(), "sqlite3: only one statement at a time");
  MustExec(*db, "create table t (x int, s text)");
  const Value args[] = {int64_t{1}};
  EXPECT_EQ(db->Exec("insert into t values (?, ?)", args, r).Text(), "sqlite3: statement takes 2 arguments, 1 given");
  const Value two[] = {int64_t{1}, std::string("a'b")};
  ASSERT_FALSE(db->Exec("insert into t values (?, ?)", two, r));
  EXPECT_EQ(r.rows_affected, 1);
  EXPECT_EQ(r.last_insert_id, 1);
}

// A key that is there already, by a UNIQUE column or by the primary key, is told by its kind;
// other failures of a statement are of no kind of their own.
TEST(SqliteDriver, AKeyThatIsThereAlreadyFailsOfItsKind) {
  DBRef db = OpenMemory();
  MustExec(*db, "create table t (id integer primary key, name text unique, n int not null)");
  MustExec(*db, "insert into t values (1, 'a', 0)");
  ExecResult r;
  for (const char* sql : {"insert into t values (1, 'b', 0)", "insert into t values (2, 'a', 0)"}) {
    const os::Error err = db->Exec(sql, {}, r);
    EXPECT_NE(err.Text().find("UNIQUE constraint failed"), std::string::npos) << sql << ": " << err.Text();
    EXPECT_EQ(err.Kind(), os::ErrorKind::kAlreadyExists) << sql;
  }
  const os::Error null = db->Exec("insert into t values (3, 'c', null)", {}, r);
  ASSERT_TRUE(null);
  EXPECT_EQ(null.Kind(), os::ErrorKind::kOther) << null.Text();
}

// Besides a key, callers tell these failures by their kinds: a database file that cannot be
// opened (a failed connection), a lock another connection holds past the busy time-out, and
// rows past their byte bound.
TEST(SqliteDriver, AFailedOpenALockHeldTooLongAndRowsPastTheirBoundAreOfTheirKinds) {
  testsupport::TempDir dir;
  DBRef holder, waiter;
  ASSERT_FALSE(DB::Open("sqlite3", dir.File("t.db"), holder));
  ASSERT_FALSE(DB::Open("sqlite3", dir.File("t.db"), waiter));
  MustExec(*holder, "create table t (x text)");
  MustExec(*holder, "insert into t values ('abc')");
  const struct {
    const char* what;
    std::function<os::Error()> fail;
    os::ErrorKind kind;
    std::string text;
  } cases[] = {
      {"a file in no directory",
       [&] {
         DBRef db;
         if (os::Error err = DB::Open("sqlite3", dir.File("none/t.db"), db)) return err;
         return db->Ping();
       },
       os::ErrorKind::kConnection, "sqlite3: unable to open database file"},
      {"a write while another connection holds the lock",
       [&] {
         std::unique_ptr<Tx> tx;
         if (os::Error err = holder->Begin(tx)) return err;
         ExecResult r;
         return waiter->Exec("insert into t values ('waits')", {}, r);
       },
       os::ErrorKind::kTimeout, "sqlite3: database is locked"},
      {"a cell past the byte bound",
       [&] {
         Rows rows;
         if (os::Error err = waiter->Query("select x from t", {}, rows)) return err;
         rows.LimitBytes(2);
         EXPECT_FALSE(rows.Next());
         EXPECT_TRUE(rows.PastByteLimit());
         return rows.Err();
       },
       os::ErrorKind::kOutOfRange, "sql: the rows take more than 2 bytes"},
  };
  for (const auto& c : cases) {
    const os::Error err = c.fail();
    EXPECT_EQ(err.Kind(), c.kind) << c.what << ": " << err.Text();
    EXPECT_EQ(err.Text(), c.text) << c.what;
  }
}

TEST(SqliteDriver, ErrorsOfAQueryComeFromQueryAndReadsAreTyped) {
  DBRef db = OpenMemory();
  Rows rows;
  EXPECT_NE(db->Query("select * from nosuch", {}, rows).Text().find("no such table"), std::string::npos);
  MustExec(*db, "create table t (i int, f real, s text, b blob, n int)");
  MustExec(*db, "insert into t values (1, 1.5, 'x', x'0102', null)");
  ASSERT_FALSE(db->Query("select * from t", {}, rows));
  EXPECT_EQ(rows.Columns()[1].type, "REAL");
  ASSERT_TRUE(rows.Next());
  EXPECT_EQ(rows.Row()[0], Value(int64_t{1}));
  EXPECT_EQ(rows.Row()[1], Value(1.5));
  EXPECT_EQ(rows.Row()[2], Value(std::string("x")));
  EXPECT_EQ(rows.Row()[3], Value(Bytes{1, 2}));
  EXPECT_TRUE(IsNull(rows.Row()[4]));
  std::string text;
  EXPECT_FALSE(rows.ScanString(1, text));
  EXPECT_EQ(text, "1.5");
  EXPECT_EQ(rows.ScanString(4, text).Text(), "sql: Scan error on column index 4: converting NULL to string is unsupported");
  int64_t n = 0;
  EXPECT_TRUE(rows.ScanInt64(2, n));
  EXPECT_FALSE(rows.Next());
  EXPECT_FALSE(rows.Err());
}

TEST(SqlTx, UnfinishedTransactionRollsBackAndFinishedOneRefusesWork) {
  DBRef db = OpenMemory();
  MustExec(*db, "create table t (x int)");
  ExecResult r;
  {
    std::unique_ptr<Tx> tx;
    ASSERT_FALSE(db->Begin(tx));
    ASSERT_FALSE(tx->Exec("insert into t values (1)", {}, r));
  }
  std::unique_ptr<Tx> tx;
  ASSERT_FALSE(db->Begin(tx));
  Rows rows;
  ASSERT_FALSE(tx->Query("select count(*) from t", {}, rows));
  ASSERT_TRUE(rows.Next());
  EXPECT_EQ(rows.Row()[0], Value(int64_t{0}));
  rows.Close();
  EXPECT_FALSE(tx->Commit());
  EXPECT_EQ(tx->Commit().Text(), "sql: transaction has already been committed or rolled back");
  EXPECT_TRUE(tx->Exec("insert into t values (1)", {}, r));
}

TEST(SqlDB, ClosedDatabaseRefusesWorkAndCursorsOutliveIt) {
  DBRef db = OpenMemory();
  MustExec(*db, "create table t (x int)");
  MustExec(*db, "insert into t values (1), (2)");
  Rows rows;
  ASSERT_FALSE(db->Query("select x from t order by x", {}, rows));
  EXPECT_FALSE(db->Close());
  ExecResult r;
  EXPECT_EQ(db->Exec("select 1", {}, r).Text(), "sql: database is closed");
  db.reset();
  int n = 0;
  while (rows.Next()) ++n;
  EXPECT_EQ(n, 2);
}

TEST(SqlDB, UsableFromSeveralThreads) {
  DBRef db = OpenMemory();
  MustExec(*db, "create table t (x int)");
  std::vector<std::thread> threads;
  for (int i = 0; i < 4; ++i) {
    threads.emplace_back([&db, i] {
      for (int k = 0; k < 25; ++k) {
        ExecResult r;
        const Value args[] = {int64_t{i * 100 + k}};
        EXPECT_FALSE(db->Exec("insert into t values (?)", args, r));
      }
    });
  }
  for (auto& t : threads) t.join();
  Rows rows;
  ASSERT_FALSE(db->Query("select count(*) from t", {}, rows));
  ASSERT_TRUE(rows.Next());
  EXPECT_EQ(rows.Row()[0], Value(int64_t{100}));
}

}  // namespace
}  // namespace platform::sqldb
