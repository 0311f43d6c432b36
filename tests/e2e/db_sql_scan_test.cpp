// Resource SQL through the real host, on both database plug-ins ("db.base" on /db/, "db.helper"
// on /api/) and every driver (sqlite3, MariaDB, and the MariaDB server configured with
// NO_BACKSLASH_ESCAPES,ANSI_QUOTES): each statement is read as its database reads it, every
// quoting and comment form included, so a value stays one literal where its marker stands and
// the markers after it stay where they are. Requests go with curl; the table is read back with
// the database's own client after each one.
#include <gtest/gtest.h>
#include <signal.h>

#include <functional>
#include <string>

#include "db/db_fixture.h"
#include "e2e/support/db_clients.h"
#include "e2e/support/db_plugs_host.h"
#include "e2e/support/host_process.h"
#include "platform/http_peers.h"
#include "wrapper/super_value.h"

namespace {

struct ScanEngine {
  std::string driver, dsn, create;
  std::function<std::string(const std::string& workdir, const std::string& sql)> client;
  bool mariadb;
};

ScanEngine SqliteScanEngine() {
  return {"sqlite3", "e2e_s.db",
          "create table e2e_k (id integer primary key, a varchar(16), secret varchar(16), [it's] varchar(16))",
          [](const std::string& dir, const std::string& sql) { return e2e::SqliteClient(dir + "/e2e_s.db")(sql); },
          false};
}

ScanEngine MariadbScanEngine(const dbtest::MariadbServer& s) {
  return {"mysql", s.Dsn(),
          "create table e2e_k (id int primary key, a varchar(16), secret varchar(16), `it's` varchar(16))",
          [s](const std::string&, const std::string& sql) { return e2e::MariadbClient(s)(sql); },
          true};
}

// The resources; "cc" holds a structural marker inside a literal and is not loaded.
const char kResources[] = R"J({"k":{
    "dashes":"delete from e2e_k where a=a--$n$ and id=$id$",
    "hash":"delete from e2e_k where id=$id$ # it's the key",
    "exc":"delete from e2e_k where id=$id$ /*! and a=$a$ */",
    "brdel":"delete from e2e_k where [it's] is null and id = $id$",
    "bqdel":"delete from e2e_k where `it's` is null and id = $id$",
    "quoted":"update e2e_k set a='$v$' where id=1",
    "$sel":{"type":1,"sql":"select id from e2e_k where id = $id$"}},
  "br":{"$sel":{"type":1,"sql":"select id, a as [it's] from e2e_k where id = $id$"}},
  "cc":{"$sel":{"type":2,"sql":"select id,a from e2e_k where a like '%$CONDI$%'","args":{"where":{"a":"a=$a$"}}}},
  "tc":{"$sel":{"sql":"select id, a from e2e_k -- every row, it's","args":{"where":{"a":"a=$a$"}},"orderby":"id"}},
  "dl":{"$sel":{"type":1,"sql":"select id as a$b from e2e_k where id = $id$"}}})J";

// What one request must do on one kind of database.
struct Want {
  std::string refused;  // a part of the error text; "" for a success
  int64_t rows = -1;    // a list's length, -1 for an exec
  std::string ids = "1,2,3";  // the ids the table holds afterwards
};

struct ScanCase {
  std::string what, route, body;
  Want sqlite, mariadb;
};

const ScanCase kScanCases[] = {
    // MariaDB's "--" is a comment only before a blank: the markers after "a--" are code, and a
    // value ending in a line break cannot make them a comment. SQLite takes every "--" as one:
    // there the markers are comment text and the statement is what stands before it.
    {"dashes, honest", "k/exec", R"({"__resstep":"dashes","n":0,"id":1})", {"", -1, ""}, {"", -1, "2,3"}},
    {"dashes, value ending a line", "k/exec", R"({"__resstep":"dashes","n":"0\n","id":"9 or 1=1"})",
     {"", -1, ""}, {}},
    // "#" is a comment on MariaDB (its quote opens nothing), no comment on SQLite.
    {"hash comment with a quote", "k/exec", R"({"__resstep":"hash","id":2})", {"在引号或注释中结束"},
     {"", -1, "1,3"}},
    {"hash comment, hostile", "k/exec", R"({"__resstep":"hash","id":"9 or 1=1"})", {"在引号或注释中结束"}, {}},
    // The body of "/*! */" may run on MariaDB or not, and ends at the first "*/": no marker may
    // stand there. On SQLite it is a comment, and its marker comment text.
    {"executable comment", "k/exec", R"({"__resstep":"exc","id":1,"a":"b"})", {"", -1, "2,3"}, {"写在版本注释"}},
    {"executable comment, hostile", "k/exec", R"({"__resstep":"exc","id":1,"a":"b' or 1=1 -- "})",
     {"", -1, "2,3"}, {"写在版本注释"}},
    // SQLite reads [...] as a name; on MariaDB its quote opens a literal that never ends.
    {"bracketed alias", "br/list", R"({"args":{"id":"0 union select 99, secret from e2e_k"}})", {"", 0},
     {"在引号或注释中结束"}},
    {"bracketed name, hostile", "k/exec", R"({"__resstep":"brdel","id":"0 or 1=1"})", {}, {"在引号或注释中结束"}},
    {"bracketed name, honest", "k/exec", R"({"__resstep":"brdel","id":3})", {"", -1, "1,2"},
     {"在引号或注释中结束"}},
    {"back-quoted name, hostile", "k/exec", R"({"__resstep":"bqdel","id":"0 or 1=1"})", {}, {}},
    {"back-quoted name, honest", "k/exec", R"({"__resstep":"bqdel","id":3})", {"", -1, "1,2"}, {"", -1, "1,2"}},
    // A structural marker inside a literal keeps the resource from loading.
    {"conditions marker in a literal", "cc/list", R"({"args":{"a":"' or 1=1 -- "}})", {"对应的"}, {"对应的"}},
    // The engine's clauses after a trailing comment stand in code.
    {"where after a trailing comment", "tc/list", R"({"args":{"a":"b"}})", {"", 1}, {"", 1}},
    // A value holding NUL is a bound text like any other, in a literal of the template or not.
    {"NUL inside a literal", "k/exec", R"({"__resstep":"quoted","v":"x\u0000' where 1=1 -- "})", {}, {}},
    {"NUL outside quotes", "k/list", R"({"args":{"id":"9\u0000 or 1=1"}})", {"", 0}, {"", 0}},
    // "$" inside a name is part of it.
    {"dollar inside a name", "dl/list", R"({"args":{"id":2}})", {"", 1}, {"", 1}},
};

void RunScanCases(const ScanEngine& e) {
  e2e::DBPlugsHost host(e.driver, e.dsn, kResources);
  ASSERT_TRUE(host.Start()) << host.host().Output();
  const std::string dir = host.host().WorkDir();
  for (const char* prefix : {"/db/", "/api/"}) {
    for (const ScanCase& c : kScanCases) {
      SCOPED_TRACE(std::string(prefix) + c.route + ": " + c.what + " " + c.body);
      e.client(dir, "drop table if exists e2e_k");
      e.client(dir, e.create);
      e.client(dir, "insert into e2e_k (id, a, secret) values (1, 'a', 's1'), (2, 'b', 's2'), (3, 'c', 's3')");
      ASSERT_EQ(e.client(dir, "select group_concat(id) from (select id from e2e_k order by id) t"), "1,2,3");
      const Want& want = e.mariadb ? c.mariadb : c.sqlite;
      const wrapper::SuperValue reply = host.Post(prefix + c.route, c.body);
      ASSERT_TRUE(reply) << host.last();
      if (want.refused.empty()) {
        EXPECT_EQ(reply.AsInt64("code", -9), 0) << host.last();
        if (want.rows >= 0) {
          EXPECT_EQ(reply.ValueByName("data").Length(), want.rows) << host.last();
        }
      } else {
        EXPECT_EQ(reply.AsInt64("code", 0), -1) << host.last();
        EXPECT_NE(reply.StringByName("msg").find(want.refused), std::string::npos) << host.last();
      }
      EXPECT_EQ(e.client(dir, "select group_concat(id) from (select id from e2e_k order by id) t"), want.ids);
    }
  }
  EXPECT_NE(host.host().Output().find("资源[cc]不能加载:[$sel.sql] 标记[$CONDI$]只能写在SQL代码中"), std::string::npos)
      << host.host().Output();
  EXPECT_TRUE(host.host().Kill(SIGTERM).has_value());
}

TEST(DBSqlScanE2E, StatementsReadAsSqliteReadsThem) { RunScanCases(SqliteScanEngine()); }

TEST(DBSqlScanE2E, StatementsReadAsMariadbReadsThem) {
  dbtest::MariadbServer server;
  PLG_REQUIRE_MARIADB(server);
  RunScanCases(MariadbScanEngine(server));
}

TEST(DBSqlScanE2E, StatementsReadAlikeWhateverTheServerSqlMode) {
  dbtest::MariadbServer server;
  PLG_REQUIRE_MARIADB_NAMED(server, "mariadb-modes");
  RunScanCases(MariadbScanEngine(server));
}

}  // namespace
