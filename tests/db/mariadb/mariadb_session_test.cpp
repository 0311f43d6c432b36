// The sessions of the "mysql" driver against the servers of scripts/services.sh: utf8mb4 on a
// server that ignores what the client asks in its handshake, only the modes that change
// nothing, and the reading modes (NO_BACKSLASH_ESCAPES, ANSI_QUOTES) the same for every
// session of a handle: the server's when the handle is asked for them first, else none.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "db/db_fixture.h"
#include "platform/sqldb/db.h"

namespace platform::sqldb {
namespace {

DBRef Open(const dbtest::MariadbServer& server) {
  DBRef db;
  const Status st = DB::Open("mysql", server.Dsn(), db, "d");
  EXPECT_FALSE(st) << st.text;
  return db;
}

// The first column of the first row of a query, as text ("NULL" for NULL).
template <typename Runner>
std::string First(Runner& on, const std::string& sql, std::vector<Value> args = {}) {
  Rows rows;
  if (const Status st = on.Query(sql, args, rows)) return "error: " + st.text;
  if (!rows.Next()) return "no row: " + rows.Err().text;
  if (IsNull(rows.Row()[0])) return "NULL";
  std::string out;
  if (const Status st = rows.ScanString(0, out)) return "error: " + st.text;
  return out;
}

void MustExec(DB& db, const std::string& sql, std::vector<Value> args = {}) {
  ExecResult r;
  const Status st = db.Exec(sql, args, r);
  ASSERT_FALSE(st) << sql << ": " << st.text;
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
  EXPECT_NE(db->Exec("insert into modes_drop (id, s) values (3, ?)", std::vector<Value>{std::string("123456789")}, r).text.find("1406"),
            std::string::npos);
  MustExec(*db, "drop table modes_drop");
}

}  // namespace
}  // namespace platform::sqldb
