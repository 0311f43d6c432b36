// The sessions of the "mysql" driver against the servers of scripts/services.sh: utf8mb4 on a
// server that ignores what the client asks in its handshake, only the modes that change
// nothing, and the reading modes (NO_BACKSLASH_ESCAPES, ANSI_QUOTES) the same for every
// session of a handle: the server's when the handle is asked for them first, else none. And the
// kinds of its failures, which callers decide by: a schema check settles nothing on a failed
// connection, an upsert updates on a duplicate key, the pool retires a connection that failed as
// a connection.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "db/db_fixture.h"
#include "platform/sqldb/db.h"

namespace platform::sqldb {
namespace {

DBRef Open(const dbtest::MariadbServer& server) {
  DBRef db;
  const os::Error err = DB::Open("mysql", server.Dsn(), db, "d");
  EXPECT_FALSE(err) << err.Text();
  return db;
}

// The first column of the first row of a query, as text ("NULL" for NULL).
template <typename Runner>
std::string First(Runner& on, const std::string& sql, std::vector<Value> args = {}) {
  Rows rows;
  if (const os::Error err = on.Query(sql, args, rows)) return "error: " + err.Text();
  if (!rows.Next()) return "no row: " + rows.Err().Text();
  if (IsNull(rows.Row()[0])) return "NULL";
  std::string out;
  if (const os::Error err = rows.ScanString(0, out)) return "error: " + err.Text();
  return out;
}

void MustExec(DB& db, const std::string& sql, std::vector<Value> args = {}) {
  ExecResult r;
  const os::Error err = db.Exec(sql, args, r);
  ASSERT_FALSE(err) << sql << ": " << err.Text();
}

TEST(MariadbSession, EverySessionKeepsTheServersReading) {
  dbtest::MariadbServer server;
  PLG_REQUIRE_MARIADB_NAMED(server, "mariadb-modes");
  DBRef db = Open(server);
  ASSERT_TRUE(db);
  EXPECT_EQ(db->Reading(), (SessionReading{true, true}));
  EXPECT_EQ(First(*db, "select @@SESSION.sql_mode"), "ANSI_QUOTES,NO_BACKSLASH_ESCAPES,STRICT_ALL_TABLES");
  // Texts written for such a server read as its author meant; values are bound.
  EXPECT_EQ(First(*db, "select 'C:\\' as dir"), "C:\\");
  MustExec(*db, "drop table if exists modes_keep");
  MustExec(*db, "create table \"modes_keep\" (id int primary key, s varchar(64))");
  const std::string tricky = "a\\' or 1=1 -- \"b\"\\";
  MustExec(*db, "insert into modes_keep (id, s) values (?, ?)", {int64_t{1}, tricky});
  EXPECT_EQ(First(*db, "select s from modes_keep where s = ?", {tricky}), tricky);
  // A second session, opened while the first is held by a transaction, reads alike.
  std::unique_ptr<Tx> tx;
  ASSERT_FALSE(db->Begin(tx));
  EXPECT_EQ(First(*tx, "select @@SESSION.sql_mode"), "ANSI_QUOTES,NO_BACKSLASH_ESCAPES,STRICT_ALL_TABLES");
  EXPECT_EQ(First(*db, "select @@SESSION.sql_mode"), "ANSI_QUOTES,NO_BACKSLASH_ESCAPES,STRICT_ALL_TABLES");
  ASSERT_FALSE(tx->Rollback());
  EXPECT_EQ(db->Reading(), (SessionReading{true, true}));
  MustExec(*db, "drop table modes_keep");

  // A handle whose first session came before the question reads as the server does too.
  DBRef later = Open(server);
  ASSERT_TRUE(later);
  EXPECT_EQ(First(*later, "select @@SESSION.sql_mode"), "ANSI_QUOTES,NO_BACKSLASH_ESCAPES,STRICT_ALL_TABLES");
  EXPECT_EQ(later->Reading(), (SessionReading{true, true}));
  EXPECT_EQ(First(*later, "select 'C:\\' as dir"), "C:\\");
}

TEST(MariadbSession, AServerWithValueChangingModesAndGbkGetsSessionsThatKeepValues) {
  dbtest::MariadbServer server;
  PLG_REQUIRE_MARIADB_NAMED(server, "mariadb-gbk");
  DBRef db = Open(server);
  ASSERT_TRUE(db);
  EXPECT_EQ(db->Reading(), SessionReading{});
  EXPECT_EQ(First(*db, "select concat(@@character_set_client, ',', @@character_set_connection, ',', "
                       "@@character_set_results)"),
            "utf8mb4,utf8mb4,utf8mb4");
  EXPECT_EQ(First(*db, "select @@SESSION.sql_mode"), "STRICT_ALL_TABLES");
  EXPECT_NE(First(*db, "select @@GLOBAL.sql_mode").find("EMPTY_STRING_IS_NULL"), std::string::npos);
  MustExec(*db, "drop table if exists modes_drop");
  MustExec(*db, "create table modes_drop (id int primary key, s varchar(8), c char(8))");
  MustExec(*db, "insert into modes_drop (id, s, c) values (?, ?, ?)", {int64_t{1}, std::string(), std::string("ab")});
  EXPECT_EQ(First(*db, "select s from modes_drop where id = 1"), "");  // not NULL
  EXPECT_EQ(First(*db, "select c from modes_drop where id = 1"), "ab");  // not padded
  EXPECT_EQ(First(*db, "select 1 || 0"), "1");  // OR, not concatenation
  MustExec(*db, "insert into modes_drop (id, s) values (?, ?)", {int64_t{2}, std::string("中文ü")});
  EXPECT_EQ(First(*db, "select hex(s) from modes_drop where id = 2"), "E4B8ADE69687C3BC");
  // Strict: a text too long for its column is refused, not cut.
  ExecResult r;
  EXPECT_NE(db->Exec("insert into modes_drop (id, s) values (3, ?)", std::vector<Value>{std::string("123456789")}, r).Text().find("1406"),
            std::string::npos);
  MustExec(*db, "drop table modes_drop");
}

// A fresh InnoDB table `name` (id int primary key) holding the ids given ("1), (9").
void FreshTable(DB& db, const std::string& name, const std::string& ids) {
  MustExec(db, "drop table if exists " + name);
  MustExec(db, "create table " + name + " (id int primary key) engine=InnoDB");
  MustExec(db, "insert into " + name + " values (" + ids + ")");
}

TEST(MariadbFailureKinds, StatementFailuresAreOfTheirKindsOnBothProtocols) {
  dbtest::MariadbServer server;
  PLG_REQUIRE_MARIADB(server);
  DBRef db = Open(server);
  ASSERT_TRUE(db);
  FreshTable(*db, "kinds_t", "1), (9");
  // Row 9 stays locked by a transaction on another connection.
  std::unique_ptr<Tx> holder;
  ASSERT_FALSE(db->Begin(holder));
  EXPECT_EQ(First(*holder, "select id from kinds_t where id = 9 for update"), "9");

  const struct {
    std::string sql;
    std::vector<Value> args;  // with arguments the statement is prepared
    os::ErrorKind kind;
    std::string code;
  } cases[] = {
      {"insert into kinds_t values (1)", {}, os::ErrorKind::kAlreadyExists, "Error 1062 (23000)"},
      {"insert into kinds_t values (?)", {int64_t{1}}, os::ErrorKind::kAlreadyExists, "Error 1062 (23000)"},
      {"create table kinds_t (id int)", {}, os::ErrorKind::kAlreadyExists, "Error 1050 (42S01)"},
      {"select * from kinds_missing", {}, os::ErrorKind::kOther, "Error 1146 (42S02)"},
      {"select * from kinds_missing where id = ?", {int64_t{1}}, os::ErrorKind::kOther, "Error 1146 (42S02)"},
      {"selec 1", {}, os::ErrorKind::kOther, "Error 1064 (42000)"},
      {"set statement innodb_lock_wait_timeout=1 for update kinds_t set id = 10 where id = 9", {},
       os::ErrorKind::kTimeout, "Error 1205 (HY000)"},
      {"set statement innodb_lock_wait_timeout=1 for update kinds_t set id = ? where id = 9", {int64_t{10}},
       os::ErrorKind::kTimeout, "Error 1205 (HY000)"},
  };
  for (const auto& c : cases) {
    ExecResult r;
    const os::Error err = db->Exec(c.sql, c.args, r);
    EXPECT_EQ(err.Kind(), c.kind) << c.sql << ": " << err.Text();
    EXPECT_EQ(err.Text().rfind(c.code, 0), 0u) << c.sql << ": " << err.Text();
  }
  // None of these retired a connection, and none changed a row.
  EXPECT_EQ(First(*db, "select group_concat(id order by id) from kinds_t"), "1,9");
  holder.reset();
  MustExec(*db, "drop table kinds_t");
}

// Two transactions that each hold a row the other asks for: the server undoes one of them as a
// deadlock's victim (error 1213), and its failure is of kind kAborted, which an upsert outside a
// transaction runs again on; the other goes on.
TEST(MariadbFailureKinds, ADeadlocksVictimIsAborted) {
  dbtest::MariadbServer server;
  PLG_REQUIRE_MARIADB(server);
  DBRef db = Open(server);
  ASSERT_TRUE(db);
  FreshTable(*db, "kinds_dl", "1), (2");
  std::unique_ptr<Tx> a, b;
  ASSERT_FALSE(db->Begin(a));
  ASSERT_FALSE(db->Begin(b));
  EXPECT_EQ(First(*a, "select id from kinds_dl where id = 1 for update"), "1");
  EXPECT_EQ(First(*b, "select id from kinds_dl where id = 2 for update"), "2");
  // Each asks for the other's row on its own thread: whichever asks second closes the cycle.
  os::Error a_err, b_err;
  std::thread ta([&] {
    ExecResult r;
    a_err = a->Exec("update kinds_dl set id = 3 where id = 2", {}, r);
  });
  std::thread tb([&] {
    ExecResult r;
    b_err = b->Exec("update kinds_dl set id = 4 where id = 1", {}, r);
  });
  ta.join();
  tb.join();
  const os::Error& victim = b_err ? b_err : a_err;
  EXPECT_TRUE(!b_err != !a_err) << "a: " << a_err.Text() << " b: " << b_err.Text();
  EXPECT_EQ(victim.Kind(), os::ErrorKind::kAborted) << victim.Text();
  EXPECT_EQ(victim.Text().rfind("Error 1213 (40001)", 0), 0u) << victim.Text();
  a.reset();
  b.reset();
  MustExec(*db, "drop table kinds_dl");
}

// A connection the server ended (killed, or dropped as idle too long) fails its next statement
// as a connection, whether a transaction holds it or it waited idle in the pool, and is not
// handed out again.
TEST(MariadbFailureKinds, AConnectionTheServerEndedFailsAsAConnectionAndIsRetired) {
  dbtest::MariadbServer server;
  PLG_REQUIRE_MARIADB(server);
  DBRef db = Open(server);
  DBRef killer = Open(server);
  ASSERT_TRUE(db && killer);
  for (const bool in_tx : {true, false}) {
    SCOPED_TRACE(in_tx ? "held by a transaction" : "idle in the pool");
    std::unique_ptr<Tx> tx;
    ASSERT_FALSE(db->Begin(tx));
    const std::string id = First(*tx, "select connection_id()");
    if (!in_tx) {
      ASSERT_FALSE(tx->Commit());  // idle again: the next statement of db takes it
    }
    MustExec(*killer, "kill " + id);
    ExecResult r;
    const os::Error lost = in_tx ? tx->Exec("select 1", {}, r) : db->Exec("select 1", {}, r);
    EXPECT_TRUE(lost.Is(os::ErrorKind::kConnection)) << lost.Text();
    tx.reset();
    for (int i = 0; i < 3; ++i) EXPECT_NE(First(*db, "select connection_id()"), id);
  }
}

TEST(MariadbFailureKinds, AServerThatCannotBeReachedIsAFailedConnection) {
  DBRef db;
  ASSERT_FALSE(DB::Open("mysql", "u:secret@tcp(127.0.0.1:1)/db?timeout=2s", db));
  const os::Error err = db->Ping();
  EXPECT_TRUE(err.Is(os::ErrorKind::kConnection)) << err.Text();
  EXPECT_EQ(err.Text().find("secret"), std::string::npos) << err.Text();
}

}  // namespace
}  // namespace platform::sqldb
