// Numbers and keys through the write routes of the real host, on both database plug-ins
// ("db.base" on /db/, "db.helper" on /api/) and both drivers: every request is sent with curl
// and what it wrote is read back with the database's own command-line client. A value the column
// holds is stored exactly; one it cannot hold, a key that is not exactly a key, and a record
// without a known column are refused with 20000 naming the column and leave the table as it was.
#include <gtest/gtest.h>
#include <signal.h>

#include <fstream>
#include <functional>
#include <string>

#include "db/db_fixture.h"
#include "e2e/support/db_clients.h"
#include "e2e/support/db_plugs_host.h"
#include "e2e/support/host_process.h"
#include "platform/http_peers.h"
#include "wrapper/super_value.h"

namespace {

struct NumbersEngine {
  std::string driver;
  std::string dsn;  // for plghost; a relative path is in its working directory
  std::string create;
  // Runs SQL with the database's client (given the host's working directory); rows by line.
  std::function<std::string(const std::string& workdir, const std::string& sql)> client;
  // The SQL expression the client shows a column by.
  std::function<std::string(const std::string& column)> shown;
  bool mariadb;
};

NumbersEngine SqliteEngine() {
  return {"sqlite3",
          "e2e_n.db",
          "create table e2e_n (id integer primary key, bu integer, bi integer, de decimal(65,30), name text)",
          [](const std::string& dir, const std::string& sql) { return e2e::SqliteClient(dir + "/e2e_n.db")(sql); },
          [](const std::string& column) { return "quote(" + column + ")"; },
          false};
}

NumbersEngine MariadbEngine(const dbtest::MariadbServer& s) {
  return {"mysql",
          s.Dsn(),
          "create table e2e_n (id bigint primary key, bu bigint unsigned, bi bigint, de decimal(65,30), "
          "name varchar(32))",
          [s](const std::string&, const std::string& sql) { return e2e::MariadbClient(s)(sql); },
          [](const std::string& column) { return "ifnull(cast(" + column + " as char), 'NULL')"; },
          true};
}

struct Case {
  std::string what, route, body;
  std::string column;        // the refused column (20000 naming it), or the column read back
  int64_t id;                // the row read back after a success
  std::string mariadb_want;  // what the client shows; "" = refused
  std::string sqlite_want;
};

const Case kCases[] = {
    {"BIGINT UNSIGNED 2^63", "add", R"({"id":2,"bu":9223372036854775808})", "bu", 2, "9223372036854775808",
     ""},
    {"BIGINT UNSIGNED 2^64-1", "add", R"({"id":2,"bu":18446744073709551615})", "bu", 2,
     "18446744073709551615", ""},
    {"BIGINT UNSIGNED 2^64", "add", R"({"id":2,"bu":18446744073709551616})", "bu", 2, "", ""},
    {"BIGINT UNSIGNED -1", "add", R"({"id":2,"bu":-1})", "bu", 2, "", "-1"},
    {"BIGINT below its range", "add", R"({"id":2,"bi":-9223372036854775809})", "bi", 2, "", ""},
    {"BIGINT at its lower limit", "add", R"({"id":2,"bi":-9223372036854775808})", "bi", 2,
     "-9223372036854775808", "-9223372036854775808"},
    {"DECIMAL(65,30) with 30 fraction digits", "add",
     R"({"id":2,"de":12345678901234567890123456789012345.123456789012345678901234567890})", "de", 2,
     "12345678901234567890123456789012345.123456789012345678901234567890", ""},
    {"DECIMAL(65,30) one fraction digit too many", "add",
     R"({"id":2,"de":1.0000000000000000000000000000001})", "de", 2, "", ""},
    {"DECIMAL(65,30) short", "add", R"({"id":2,"de":1.5})", "de", 2, "1.500000000000000000000000000000",
     "1.5"},
    {"huge integer key on add", "add", R"({"id":99999999999999999999999999,"name":"big"})", "id", 0, "", ""},
    {"huge integer key on update", "update", R"({"id":99999999999999999999999999,"name":"big"})", "id", 0, "",
     ""},
    {"text key on delete", "del", R"({"id":"x"})", "id", 0, "", ""},
    {"number with text as key", "del", R"({"id":"1abc"})", "id", 0, "", ""},
    {"fraction as key", "del", R"({"id":"1.5"})", "id", 0, "", ""},
    {"fraction number as key", "update", R"({"id":1.5,"name":"half"})", "id", 0, "", ""},
    {"key with a leading blank", "del", R"({"id":" 1"})", "id", 0, "", ""},
    {"record with no known column", "add", R"({"nonexistent":5})", "", 0, "", ""},
    {"update with nothing to set", "update", R"({"id":1,"nonexistent":5})", "", 0, "", ""},
    {"key as exact text", "update", R"({"id":"1","name":"renamed"})", "name", 1, "renamed", "'renamed'"},
};

const char kNumbersResources[] =
    R"({"n":{"$update":{"table":"e2e_n","keyfields":"id"},"$sel":{"type":1,"sql":"select id from e2e_n"}}})";

void RunNumberCases(const NumbersEngine& e) {
  e2e::DBPlugsHost host(e.driver, e.dsn, kNumbersResources);
  ASSERT_TRUE(host.Start()) << host.host().Output();
  const std::string dir = host.host().WorkDir();
  const std::string snapshot = "select id, " + e.shown("bu") + ", " + e.shown("bi") + ", " + e.shown("de") +
                               ", " + e.shown("name") + " from e2e_n order by id";
  for (const char* prefix : {"/db/", "/api/"}) {
    for (const Case& c : kCases) {
      SCOPED_TRACE(std::string(prefix) + c.route + ": " + c.what + " " + c.body);
      e.client(dir, "drop table if exists e2e_n");
      e.client(dir, e.create);
      e.client(dir, "insert into e2e_n (id, name) values (0, 'zero'), (1, 'one')");
      const std::string before = e.client(dir, snapshot);
      ASSERT_NE(before.find("one"), std::string::npos) << "the client did not seed the table: " << before;
      const std::string& want = e.mariadb ? c.mariadb_want : c.sqlite_want;
      const wrapper::SuperValue reply = host.Post(prefix + std::string("n/") + c.route, c.body);
      ASSERT_TRUE(reply) << host.last();
      if (want.empty()) {
        EXPECT_EQ(reply.AsInt64("errcode", 0), 20000) << host.last();
        const std::string msg = reply.StringByName("msg");
        if (c.column.empty()) {
          EXPECT_NE(msg.find("字段"), std::string::npos) << host.last();
        } else {
          EXPECT_NE(msg.find("[" + c.column + "]"), std::string::npos) << host.last();
        }
        EXPECT_EQ(e.client(dir, snapshot), before);
      } else {
        EXPECT_EQ(reply.AsInt64("code", -9), 0) << host.last();
        EXPECT_EQ(reply.AsInt64("upcnt", -9), 1) << host.last();
        EXPECT_EQ(
            e.client(dir, "select " + e.shown(c.column) + " from e2e_n where id = " + std::to_string(c.id)),
            want);
      }
    }
  }
  EXPECT_TRUE(host.host().Kill(SIGTERM).has_value());
}

TEST(DBNumbersE2E, NumbersAndKeysOnSqlite) { RunNumberCases(SqliteEngine()); }

TEST(DBNumbersE2E, NumbersAndKeysOnMariadb) {
  dbtest::MariadbServer server;
  PLG_REQUIRE_MARIADB(server);
  RunNumberCases(MariadbEngine(server));
}

}  // namespace
