// What the database routes of the real host answer is what the database did, on both database
// plug-ins ("db.base" on /db/, "db.helper" on /api/) and every driver: a write the column cannot
// hold fails with the server's error even on a server without strict mode, an update that
// changes nothing counts the row it found as SQLite does, text holding U+0000 is stored exactly,
// a mistyped operation is refused by its name, and the row-limit refusal counts the rows of the
// query. Every request goes with curl; the
// table is read back with the database's own client.
#include <gtest/gtest.h>
#include <signal.h>

#include <string>

#include "db/db_fixture.h"
#include "e2e/support/db_clients.h"
#include "e2e/support/db_plugs_host.h"
#include "wrapper/super_value.h"

namespace {

struct TruthEngine {
  std::string driver, dsn, file;  // file: the sqlite3 database in the host's working directory
  dbtest::MariadbServer server;
  std::string create, rows_sql;
  bool mariadb;
};

std::string Resources(const TruthEngine& e) {
  return R"({"w":{"$update":{"table":"e2e_w","keyfields":"id"},"$sel":{"type":1,"sql":"select id from e2e_w"}},
             "big":{"$sel":{"type":1,"sql":")" + e.rows_sql + R"("}}})";
}

struct WriteCase {
  std::string what, route, body;
  int64_t upcnt;  // -1: refused
  std::string msg = "";  // a part of the refusal's text
  std::string ids = "1";  // the ids afterwards
};

void RunTruthCases(const TruthEngine& e) {
  e2e::DBPlugsHost host(e.driver, e.dsn, Resources(e));
  ASSERT_TRUE(host.Start()) << host.host().Output();
  const e2e::DBClient client = e.mariadb ? e2e::MariadbClient(e.server) : e2e::SqliteClient(host.host().File(e.file));
  std::vector<WriteCase> cases = {
      {"update that changes nothing", "w/update", R"({"id":1,"s":"one"})", 1},
      {"update of a missing row", "w/update", R"({"id":9,"s":"x"})", 0},
      {"insert as an unknown operation", "w/insert", R"({"id":3,"s":"x"})", -1, "不支持的操作[/insert]"},
      {"remove as an unknown operation", "w/remove", R"({"id":1})", -1, "不支持的操作[/remove]"},
      {"mistyped update", "w/upadte", R"({"id":1,"s":"x"})", -1, "不支持的操作[/upadte]"},
      {"honest add", "w/add", R"({"id":2,"s":"0123456789abcdef"})", 1, "", "1,2"},
  };
  if (e.mariadb) {
    const std::vector<WriteCase> lossy = {
        {"text longer than its column", "w/add", R"({"id":2,"s":"0123456789abcdefg"})", -1, "Error 1406"},
        {"date that does not exist", "w/add", R"({"id":2,"d":"2023-02-29"})", -1, "Error 1292"},
        {"enum value not in the list", "w/add", R"({"id":2,"e":"c"})", -1},
        {"year out of range", "w/add", R"({"id":2,"y":1900})", -1},
        {"time out of range", "w/add", R"({"id":2,"t":"839:00:00"})", -1},
        {"bit value too wide", "w/add", R"({"id":2,"b":256})", -1},
        {"text longer than its column on update", "w/update", R"({"id":1,"s":"0123456789abcdefg"})", -1},
        {"honest typed add", "w/add", R"({"id":2,"d":"2023-02-28","e":"b","y":2023,"t":"838:59:59","b":255})", 1, "",
         "1,2"},
    };
    cases.insert(cases.end(), lossy.begin(), lossy.end());
  }
  for (const char* prefix : {"/db/", "/api/"}) {
    for (const WriteCase& c : cases) {
      SCOPED_TRACE(std::string(prefix) + c.route + ": " + c.what + " " + c.body);
      client("drop table if exists e2e_w");
      client(e.create);
      client("insert into e2e_w (id, s) values (1, 'one')");
      const std::string before = client("select * from e2e_w");
      ASSERT_NE(before.find("one"), std::string::npos) << "the client did not seed the table: " << before;
      const wrapper::SuperValue reply = host.Post(prefix + c.route, c.body);
      ASSERT_TRUE(reply) << host.last();
      if (c.upcnt >= 0) {
        EXPECT_EQ(reply.AsInt64("code", -9), 0) << host.last();
        EXPECT_EQ(reply.AsInt64("upcnt", -9), c.upcnt) << host.last();
      } else {
        EXPECT_EQ(reply.AsInt64("code", 0), -1) << host.last();
        EXPECT_NE(reply.StringByName("msg").find(c.msg), std::string::npos) << host.last();
        EXPECT_EQ(client("select * from e2e_w"), before);
      }
      EXPECT_EQ(client("select group_concat(id) from (select id from e2e_w order by id) t"), c.ids);
    }
    // Text holding U+0000 is stored exactly by add and update.
    client("delete from e2e_w where id > 1");
    EXPECT_EQ(host.Post(prefix + std::string("w/add"), R"({"id":2,"s":"a\u0000b"})").AsInt64("upcnt"), 1) << host.last();
    EXPECT_EQ(host.Post(prefix + std::string("w/update"), R"({"id":1,"s":"\u0000x\u0000"})").AsInt64("upcnt"), 1)
        << host.last();
    EXPECT_EQ(client("select group_concat(hex(s)) from (select s from e2e_w order by id) t"), "007800,610062");
    const wrapper::SuperValue big = host.Post(prefix + std::string("big/list"), "{}");
    EXPECT_EQ(big.StringByName("msg"), "查询数量(3500)超出最大允许打包数量(3000)") << prefix << host.last();
  }
  EXPECT_TRUE(host.host().Kill(SIGTERM).has_value());
}

const char kMariadbCreate[] =
    "create table e2e_w (id int primary key, s varchar(16), d date, e enum('a','b'), y year, t time, b bit(8))";

TEST(DBTruthE2E, RepliesTellWhatSqliteDid) {
  RunTruthCases({"sqlite3", "e2e_w.db", "e2e_w.db", {}, "create table e2e_w (id integer primary key, s varchar(16))",
                 "with recursive c(x) as (select 1 union all select x + 1 from c where x < 3500) select x from c",
                 false});
}

TEST(DBTruthE2E, RepliesTellWhatMariadbDid) {
  dbtest::MariadbServer server;
  PLG_REQUIRE_MARIADB(server);
  RunTruthCases({"mysql", server.Dsn(), "", server, kMariadbCreate, "select seq from seq_1_to_3500", true});
}

// The server runs without strict mode (sql_mode NO_BACKSLASH_ESCAPES,ANSI_QUOTES, which the
// sessions drop): its warnings would be the only trace of a lossy write.
TEST(DBTruthE2E, RepliesTellWhatANonStrictMariadbDid) {
  dbtest::MariadbServer server;
  PLG_REQUIRE_MARIADB_NAMED(server, "mariadb-modes");
  RunTruthCases({"mysql", server.Dsn(), "", server, kMariadbCreate, "select seq from seq_1_to_3500", true});
}

}  // namespace
