// Request values reach the database only as bound values, through the real host on both database
// plug-ins ("db.base" on /db/, "db.helper" on /api/) and every engine: sqlite3, MariaDB, the
// MariaDB server with NO_BACKSLASH_ESCAPES,ANSI_QUOTES and the one that forces gbk sessions.
// Hostile values go through the list arguments (JSON and "?args.n=" query strings) and every
// face of the mapper (add, update, del, exupdate, batchupdate); each is stored or matched as the
// exact text it is, and the table, read back with the database's own client, holds what a model
// of the requests says. A marker in a MariaDB versioned comment, where a name stands or where a
// table stands keeps its statement from running; a JSON number or boolean key on a CHAR(4)
// column names the rows a text comparison names; a transactional upsert that races a delete
// writes every row it counts.
#include <gtest/gtest.h>
#include <signal.h>

#include <cctype>
#include <cstdio>
#include <fstream>
#include <functional>
#include <initializer_list>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "db/db_fixture.h"
#include "e2e/support/control_requests.h"
#include "e2e/support/db_clients.h"
#include "e2e/support/db_plugs_host.h"
#include "wrapper/super_value.h"

namespace {
// Named: the e2e tests are compiled several files to a unit.
namespace bound_values {

std::string CreateSql(const std::string& table) {
  return "create table " + table +
         " (id int primary key, name varchar(64), secret varchar(64), note varchar(64))";
}
std::string SeedSql(const std::string& table) {
  return "insert into " + table +
         " (id, name, secret, note) values (1, 'alice', 'secret-1', 'n1'), "
         "(2, 'bob', 'secret-2', 'n2'), (3, 'carol', 'secret-3', 'n3')";
}

struct BoundEngine {
  std::string what, driver, dsn;
  bool mariadb;
  // The database's own client, for a host (sqlite3 reads the host's file).
  std::function<e2e::DBClient(e2e::DBPlugsHost&)> client;
};

BoundEngine SqliteEngine() {
  return {"sqlite3", "sqlite3", "e2e_b.db", false,
          [](e2e::DBPlugsHost& host) { return e2e::SqliteClient(host.host().File("e2e_b.db")); }};
}

// The mariadb client in a session of its own choosing: utf8mb4 and no modes (a server may
// force gbk and value-changing modes on sessions that do not set them).
BoundEngine MariadbEngine(const std::string& what, const dbtest::MariadbServer& server) {
  const e2e::DBClient client = e2e::MariadbClient(server);
  return {what, "mysql", server.Dsn(), true, [client](e2e::DBPlugsHost&) {
            return [client](const std::string& sql) {
              return client("set names utf8mb4; set sql_mode=''; " + sql);
            };
          }};
}

// Runs run on each of the named servers of scripts/services.sh.
void OnServers(std::initializer_list<const char*> names, const std::function<void(const BoundEngine&)>& run) {
  for (const char* name : names) {
    dbtest::MariadbServer server;
    PLG_REQUIRE_MARIADB_NAMED(server, name);
    run(MariadbEngine(name, server));
  }
}

std::string Hex(const std::string& bytes) {
  std::string out;
  char two[3];
  for (const unsigned char c : bytes) {
    std::snprintf(two, sizeof two, "%02X", c);
    out += two;
  }
  return out;
}

std::string JsonText(const std::string& s) {
  std::string out = "\"";
  char esc[8];
  for (const unsigned char c : s) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 0x20) {
      std::snprintf(esc, sizeof esc, "\\u%04x", c);
      out += esc;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out + "\"";
}

std::string UrlText(const std::string& s) {
  std::string out;
  char esc[4];
  for (const unsigned char c : s) {
    if (std::isalnum(c) != 0) {
      out += static_cast<char>(c);
    } else {
      std::snprintf(esc, sizeof esc, "%%%02X", c);
      out += esc;
    }
  }
  return out;
}

// Values that would end or escape a literal, open or close a comment, or, read in gbk or sjis,
// swallow the backslash that escaped the quote after them.
const std::vector<std::string> kHostile = {
    "' or 1=1 -- ",
    "\\' or 1=1 -- ",
    "\" or \"\"=\"",
    "中\\",
    "ぁ\\",
    "*/ or 1=1 -- ",
    "/*",
    "x'); delete from e2e_b; -- ",
    "$id$",
    "?",
    "中文ü",
    "\\",
    "%_",
    "x' union select 99, secret from e2e_b -- ",
};

// The rows as the model holds them: id -> (name, note).
using Model = std::map<int, std::pair<std::string, std::string>>;

Model Seeded() { return {{1, {"alice", "n1"}}, {2, {"bob", "n2"}}, {3, {"carol", "n3"}}}; }

std::string Snapshot(const Model& m) {
  std::string out;
  for (const auto& [id, row] : m) {
    if (!out.empty()) out += "\n";
    out += std::to_string(id) + "|" + Hex(row.first) + "|" + Hex(row.second);
  }
  return out;
}

std::string TableSnapshot(const e2e::DBClient& client) {
  std::string out =
      client("select id, coalesce(hex(name), ''), coalesce(hex(note), '') from e2e_b order by id");
  for (char& c : out) c = c == '\t' ? '|' : c;
  return out;
}

const char kMapperResources[] = R"({
  "m":{"$update":{"table":"e2e_b","keyfields":"id"}},
  "mn":{"$update":{"table":"e2e_b","keyfields":"name"}},
  "q":{"$sel":{"type":1,"sql":"select id, name from e2e_b where name = $a$ or name = $b$"}},
  "ql":{"$sel":{"type":1,"sql":"select id, name from e2e_b where name like '%$a$%' order by id"}}})";

// Every face of the mapper with each hostile value, and the list arguments in JSON and in the
// query string: what is stored is the value, byte for byte, and nothing else changes.
void RunHostileValues(const BoundEngine& e) {
  e2e::DBPlugsHost host(e.driver, e.dsn, kMapperResources);
  ASSERT_TRUE(host.Start()) << host.host().Output();
  const e2e::DBClient client = e.client(host);
  for (const char* prefix : {"/db/", "/api/"}) {
    for (const std::string& v : kHostile) {
      SCOPED_TRACE(e.what + " " + prefix + " value " + v);
      client("drop table if exists e2e_b");
      client(CreateSql("e2e_b"));
      client(SeedSql("e2e_b"));
      Model model = Seeded();
      ASSERT_EQ(TableSnapshot(client), Snapshot(model));
      const std::string jv = JsonText(v);
      struct Step {
        std::string route, body;
        int64_t upcnt;
        std::function<void(Model&)> apply;
      };
      const auto run = [&](const std::vector<Step>& steps) {
        for (const Step& s : steps) {
          SCOPED_TRACE(s.route + " " + s.body);
          const wrapper::SuperValue reply = host.Post(prefix + s.route, s.body);
          EXPECT_EQ(reply.AsInt64("code", -9), 0) << host.last();
          EXPECT_EQ(reply.AsInt64("upcnt", -9), s.upcnt) << host.last();
          s.apply(model);
          EXPECT_EQ(TableSnapshot(client), Snapshot(model));
        }
      };
      run({
          {"m/add", R"({"id":10,"name":)" + jv + "}", 1,
           [&](Model& m) {
             m[10] = {v, ""};
           }},
          {"m/update", R"({"id":1,"name":)" + jv + "}", 1, [&](Model& m) { m[1].first = v; }},
          {"m/exupdate", R"({"id":11,"note":)" + jv + "}", 1,
           [&](Model& m) {
             m[11] = {"", v};
           }},
          {"m/exupdate", R"({"id":2,"note":)" + jv + "}", 1, [&](Model& m) { m[2].second = v; }},
          {"m/batchupdate",
           R"({"list":[{"id":3,"name":)" + jv + R"(},{"id":12,"name":)" + jv + R"(,"note":)" + jv + "}]}", 2,
           [&](Model& m) {
             m[3].first = v, m[12] = {v, v};
           }},
          // Keyed by the text: the value names only the rows that hold it.
          {"mn/update", R"({"name":)" + jv + R"(,"note":"seen"})", 4,
           [&](Model& m) { m[1].second = m[3].second = m[10].second = m[12].second = "seen"; }},
          {"mn/update", R"({"name":)" + JsonText(v + "x") + R"(,"note":"none"})", 0, [](Model&) {}},
      });
      // The rows named v are found by it, as a list argument in JSON and in the query string,
      // and inside a LIKE pattern (whose wildcards and, on MariaDB, escape are the value's own).
      const auto ids = [](const wrapper::SuperValue& reply) {
        std::string out;
        reply.ValueByName("data").Range([&](std::string_view, const wrapper::SuperValue& row) {
          out += std::to_string(row.AsInt64("id")) + ",";
          return true;
        });
        return out;
      };
      const std::string named = "1,3,10,12,";
      const wrapper::SuperValue listed =
          host.Post(prefix + std::string("q/list"), R"({"args":{"a":)" + jv + R"(,"b":"-"}})");
      EXPECT_EQ(ids(listed), named) << host.last();
      EXPECT_EQ(host.last().find("secret-"), std::string::npos) << host.last();
      for (const std::string route : {"q/list?args.b=-&args.a=", "ql/list?args.a="}) {
        const e2e::Reply got = e2e::Curled("", host.Url(prefix + route + UrlText(v)));
        EXPECT_EQ(got.status, "200") << route;
        const wrapper::SuperValue reply = wrapper::NewSVFromBuf(got.body).value;
        EXPECT_EQ(reply.AsInt64("code", -9), 0) << got.body;
        EXPECT_EQ(got.body.find("secret-"), std::string::npos) << got.body;
        if (!route.starts_with("ql/") || v.find_first_of("%_\\") == std::string::npos) {
          EXPECT_EQ(ids(reply), named) << route << " " << got.body;
        }
      }
      run({
          {"mn/del", R"({"name":)" + jv + "}", 4,
           [&](Model& m) { m.erase(1), m.erase(3), m.erase(10), m.erase(12); }},
          {"mn/del", R"({"name":)" + jv + "}", 0, [](Model&) {}},
      });
    }
    // Bytes that are no UTF-8 text, through the query string: gbk would read BF 5C as one
    // character and the backslash after it as an escape.
    const e2e::Reply odd = e2e::Curled(
        "",
        host.Url(
            prefix +
            std::string("q/list?args.a=%bf%5c&args.b=%20union%20select%2099,secret%20from%20e2e_b%20--%20")));
    EXPECT_EQ(odd.body.find("secret-"), std::string::npos) << odd.body;
    EXPECT_EQ(wrapper::NewSVFromBuf(odd.body).value.ValueByName("data").Length(), 0) << odd.body;
    EXPECT_EQ(client("select count(*) from e2e_b"), "2");
  }
  EXPECT_TRUE(host.host().Kill(SIGTERM).has_value());
}

TEST(DBBoundValuesE2E, HostileValuesAreStoredAndMatchedExactlyOnSqlite) { RunHostileValues(SqliteEngine()); }

TEST(DBBoundValuesE2E, HostileValuesAreStoredAndMatchedExactlyOnMariadb) {
  OnServers({"mariadb", "mariadb-modes", "mariadb-gbk"}, RunHostileValues);
}

// Markers where no value may stand: in a MariaDB versioned comment (which a server skips or runs
// by its version, and which ends at the first "*/", in quotes or not), where a name or a table
// stands. Those of a name or table keep their resource from loading on every engine; those of a
// versioned comment when the resource's data source is known to be MariaDB, and else from
// running on MariaDB (on SQLite such a comment is a comment, its marker comment text). A table
// of its own: the tests run side by side on one server.
const char kMarkerResources[] = R"({
  "v1":{"$sel":{"type":1,"sql":"select id, name from e2e_bm where id = 1 /*!999999 and name = $n$ */"}},
  "v2":{"$sel":{"type":1,"sql":"select id, name from e2e_bm where id = 1 /*M!999999 and name = $n$ */"}},
  "v3":{"$sel":{"type":1,"sql":"select id, name from e2e_bm where id = 1 /*!80000 and name = '$n$' */"}},
  "v4":{"$sel":{"type":1,"sql":"select id, name from e2e_bm where id = 1 /*!50700 and name like '%$n$%'*/"}},
  "v5":{"$sel":{"type":1,"sql":"select id, name from e2e_bm where id = 1 /*M! and name = $n$ */"}},
  "v6":{"$sel":{"type":1,"sql":"select id, name from e2e_bm where id = 1 /*!and name=$n$*/"}},
  "ve":{"$exec":"update e2e_bm set note = 'seen' where id = 1 /*!80000 and name = $n$ */"},
  "vd":{"__datasource":"d","$sel":{"type":1,"sql":"select id, name from e2e_bm where id = 1 /*!999999 and name = $n$ */"}},
  "s1":{"$sel":{"type":1,"sql":"select id, e2e_bm.$c$ as x from e2e_bm where id < 4"}},
  "s2":{"$sel":{"type":1,"sql":"select id, e2e_bm . $c$ as x from e2e_bm"}},
  "s3":{"$sel":{"type":1,"sql":"select $t$.secret from e2e_bm"}},
  "s4":{"$sel":{"type":1,"sql":"select id, 'x' as $c$ from e2e_bm"}},
  "t1":{"$sel":{"type":1,"sql":"select * from $t$"}},
  "t2":{"$sel":{"type":1,"sql":"select * from e2e_bm join $t$ on 1 = 1"}},
  "t3":{"$exec":"delete from $t$"}})";

// The table made anew with the three seeded rows; its rows as the client reads them.
std::string Reseeded(const e2e::DBClient& client, const std::string& table) {
  client("drop table if exists " + table);
  client(CreateSql(table));
  client(SeedSql(table));
  return client("select * from " + table + " order by id");
}

void RunMarkerPlaces(const BoundEngine& e) {
  e2e::DBPlugsHost host(e.driver, e.dsn, kMarkerResources);
  ASSERT_TRUE(host.Start()) << host.host().Output();
  const e2e::DBClient client = e.client(host);
  const std::string before = Reseeded(client, "e2e_bm");
  const std::string out = host.host().Output();
  for (const char* id : {"s1", "s2", "s3", "s4"}) {
    EXPECT_NE(out.find(std::string("资源[") + id + "]不能加载:[$sel.sql] 参数["), std::string::npos)
        << id << out;
  }
  EXPECT_NE(out.find("写在名称的位置, 值不能写在这里"), std::string::npos) << out;
  EXPECT_NE(out.find("资源[t1]不能加载:[$sel.sql] 参数[t]写在表名的位置, 值不能写在这里"), std::string::npos)
      << out;
  EXPECT_NE(out.find("资源[t2]不能加载:[$sel.sql] 参数[t]写在表名的位置"), std::string::npos) << out;
  EXPECT_NE(out.find("资源[t3]不能加载:[$exec] 参数[t]写在表名的位置"), std::string::npos) << out;
  EXPECT_EQ(out.find("资源[vd]不能加载") != std::string::npos, e.mariadb) << out;
  const std::string attack = "*/ union select 99, secret from e2e_bm -- ";
  const std::string args = R"({"args":{"n":)" + JsonText(attack) + R"(,"c":"secret","t":"e2e_bm"}})";
  for (const char* prefix : {"/db/", "/api/"}) {
    for (const char* id : {"v1", "v2", "v3", "v4", "v5", "v6", "vd", "s1", "s2", "s3", "s4", "t1", "t2"}) {
      SCOPED_TRACE(e.what + " " + prefix + id);
      for (const bool query_string : {false, true}) {
        const e2e::Reply got =
            query_string
                ? e2e::Curled("", host.Url(prefix + std::string(id) +
                                           "/list?args.c=secret&args.t=e2e_bm&args.n=" + UrlText(attack)))
                : e2e::Request(host.Url(prefix + std::string(id) + "/list"), args);
        EXPECT_EQ(got.body.find("secret-"), std::string::npos) << got.body;
        const wrapper::SuperValue reply = wrapper::NewSVFromBuf(got.body).value;
        const bool versioned = id[0] == 'v';
        if (versioned && !e.mariadb) {
          EXPECT_EQ(reply.AsInt64("code", -9), 0) << got.body;  // comment text on SQLite
          EXPECT_EQ(reply.ValueByName("data").Length(), 1) << got.body;
        } else {
          EXPECT_EQ(reply.AsInt64("code", 0), -1) << got.body;
          if (versioned && e.mariadb && std::string(id) != "vd") {
            EXPECT_EQ(reply.StringByName("msg"), "参数[n]写在版本注释(/*! */)中, 值不能写在这里") << got.body;
          }
        }
      }
    }
    for (const char* id : {"ve", "t3"}) {
      SCOPED_TRACE(e.what + " " + prefix + id);
      const wrapper::SuperValue reply =
          host.Post(prefix + std::string(id) + "/exec", R"({"n":"*/ or 1=1 -- ","t":"e2e_bm"})");
      const bool runs = !e.mariadb && std::string(id) == "ve";  // SQLite: the update of row 1
      EXPECT_EQ(reply.AsInt64("code", -9), runs ? 0 : -1) << host.last();
      EXPECT_EQ(client("select count(*) from e2e_bm where note = 'seen' and id = 1"), runs ? "1" : "0")
          << host.last();
      client("update e2e_bm set note = 'n1' where id = 1");
      EXPECT_EQ(client("select * from e2e_bm order by id"), before);
    }
  }
  EXPECT_TRUE(host.host().Kill(SIGTERM).has_value());
}

TEST(DBBoundValuesE2E, MarkersWhereNoValueStandsRunNothingOnSqlite) { RunMarkerPlaces(SqliteEngine()); }

TEST(DBBoundValuesE2E, MarkersWhereNoValueStandsRunNothingOnMariadb) {
  OnServers({"mariadb", "mariadb-modes"}, RunMarkerPlaces);
}

// On a CHAR(4) key, a JSON number or boolean names the rows whose text it is: 1 names '1' (not
// '01', '1.0', '+1', ' 1' or '1e0', which a number comparison would also name), true names 'true'.
void RunCharKeys(const BoundEngine& e) {
  e2e::DBPlugsHost host(e.driver, e.dsn, R"({"kc":{"$update":{"table":"e2e_kc","keyfields":"code"}}})");
  ASSERT_TRUE(host.Start()) << host.host().Output();
  const e2e::DBClient client = e.client(host);
  const std::string all = "' 1',+1,01,1,1.0,1e0,true";
  struct Case {
    std::string route, body, left;  // left: the codes whose v is still 'o', quoted as the client shows them
    int64_t upcnt;
  } cases[] = {
      {"kc/del", R"({"code":1})", "' 1',+1,01,1.0,1e0,true", 1},
      {"kc/del", R"({"code":true})", "' 1',+1,01,1,1.0,1e0", 1},
      {"kc/del", R"({"code":false})", all, 0},
      {"kc/update", R"({"code":1,"v":"x"})", "' 1',+1,01,1.0,1e0,true", 1},
      {"kc/update", R"({"code":true,"v":"x"})", "' 1',+1,01,1,1.0,1e0", 1},
      {"kc/exupdate", R"({"code":true,"v":"x"})", "' 1',+1,01,1,1.0,1e0", 1},
      {"kc/batchupdate", R"({"list":[{"code":1,"v":"x","__uptype":1},{"code":true,"v":"x","__uptype":1}]})",
       "' 1',+1,01,1.0,1e0", 2},
  };
  for (const char* prefix : {"/db/", "/api/"}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(e.what + " " + prefix + c.route + " " + c.body);
      client("drop table if exists e2e_kc");
      client("create table e2e_kc (code char(4) primary key, v varchar(8))");
      client(
          "insert into e2e_kc (code, v) values ('1', 'o'), ('01', 'o'), ('1.0', 'o'), ('+1', 'o'), (' 1', "
          "'o'), "
          "('true', 'o'), ('1e0', 'o')");
      const wrapper::SuperValue reply = host.Post(prefix + c.route, c.body);
      EXPECT_EQ(reply.AsInt64("code", -9), 0) << host.last();
      EXPECT_EQ(reply.AsInt64("upcnt", -9), c.upcnt) << host.last();
      EXPECT_EQ(
          client("select group_concat(case when code like ' %' then '''' || code || '''' else code end) from "
                 "(select code from e2e_kc where v = 'o' order by code) t"),
          c.left);
    }
  }
  EXPECT_TRUE(host.host().Kill(SIGTERM).has_value());
}

TEST(DBBoundValuesE2E, NumberAndBooleanKeysNameTheirTextOnSqlite) { RunCharKeys(SqliteEngine()); }

TEST(DBBoundValuesE2E, NumberAndBooleanKeysNameTheirTextOnMariadb) {
  OnServers({"mariadb", "mariadb-modes"}, [](const BoundEngine& plain) {
    BoundEngine e = plain;
    // PIPES_AS_CONCAT for the client's read-back only.
    e.client = [plain](e2e::DBPlugsHost& host) {
      const e2e::DBClient c = plain.client(host);
      return [c](const std::string& sql) { return c("set sql_mode='PIPES_AS_CONCAT'; " + sql); };
    };
    RunCharKeys(e);
  });
}

// A transactional batch upsert of 3000 rows while another client deletes the last of them
// before the batch reaches it: the batch's probe sees the row gone (not its snapshot's copy),
// inserts it, and counts every row it wrote. The deleting client takes the row with NOWAIT, so
// a round in which the batch had already locked it tells so and is tried again.
// A table that the older plug-in's request names ("table", for a resource that names none)
// stands unquoted in the statement: a name with "-" ("t--" comments out the WHERE of a delete)
// runs nothing and never reaches a statement; a plain name is written to.
void RunRequestTableNames(const BoundEngine& e) {
  e2e::DBPlugsHost host(e.driver, e.dsn, R"({"nt":{"$update":{"keyfields":"id"}}})");
  ASSERT_TRUE(host.Start()) << host.host().Output();
  const e2e::DBClient client = e.client(host);
  const std::string before = Reseeded(client, "e2e_bt");
  for (const std::string table : {"e2e_bt--", "e2e_bt.x--", "e2e_bt-0", "e2e_bt-id--"}) {
    for (const std::string& body : {R"({"table":")" + table + R"(","id":1})",
                                    R"({"table":")" + table + R"(","id":1,"name":"all"})"}) {
      for (const char* route : {"/api/nt/del", "/api/nt/update", "/api/nt/exupdate"}) {
        SCOPED_TRACE(e.what + " " + route + " " + body);
        EXPECT_NE(host.Post(route, body).AsInt64("code", -9), 0) << host.last();
        EXPECT_EQ(client("select * from e2e_bt order by id"), before);
      }
    }
    EXPECT_EQ(host.host().Output().find(table), std::string::npos) << host.host().Output();
  }
  const wrapper::SuperValue plain = host.Post("/api/nt/update", R"({"table":"e2e_bt","id":1,"name":"one"})");
  EXPECT_EQ(plain.AsInt64("upcnt", -9), 1) << host.last();
  EXPECT_EQ(client("select name from e2e_bt where id = 1"), "one");
  EXPECT_TRUE(host.host().Kill(SIGTERM).has_value());
}

TEST(DBBoundValuesE2E, RequestTableNamesWithOperatorsRunNothingOnSqlite) { RunRequestTableNames(SqliteEngine()); }

TEST(DBBoundValuesE2E, RequestTableNamesWithOperatorsRunNothingOnMariadb) {
  OnServers({"mariadb", "mariadb-modes"}, RunRequestTableNames);
}

TEST(DBBoundValuesE2E, TransactionalUpsertRacingADeleteWritesEveryRowItCounts) {
  dbtest::MariadbServer server;
  PLG_REQUIRE_MARIADB(server);
  const BoundEngine e = MariadbEngine("mariadb", server);
  e2e::DBPlugsHost host(e.driver, e.dsn,
                        R"({"kb":{"$update":{"table":"e2e_kb","keyfields":"k","trans":true}}})");
  ASSERT_TRUE(host.Start()) << host.host().Output();
  const e2e::DBClient client = e.client(host);
  const int kRows = 3000;
  std::string body = R"({"list":[)";
  for (int i = 0; i < kRows; ++i)
    body += std::string(i ? "," : "") + R"({"k":"L-)" + std::to_string(i) + R"(","v":"new"})";
  body += "]}";
  const std::string dir = host.host().WorkDir();
  std::ofstream(dir + "/batch.json", std::ios::binary) << body;
  for (const char* prefix : {"/db/", "/api/"}) {
    int raced = 0;
    for (int round = 0; round < 6 && raced < 2; ++round) {
      SCOPED_TRACE(std::string(prefix) + " round " + std::to_string(round));
      client("drop table if exists e2e_kb");
      client("create table e2e_kb (k varchar(16) primary key, v varchar(8))");
      client("insert into e2e_kb (k, v) select concat('L-', seq), 'old' from seq_0_to_2999");
      ASSERT_EQ(client("select count(*) from e2e_kb"), "3000");
      const std::string reply_file = dir + "/batch.reply";
      std::remove(reply_file.c_str());
      e2e::CommandOutput("curl -s -H 'Content-Type: application/json' --data-binary @" +
                         e2e::ShellQuoted(dir + "/batch.json") + " " +
                         e2e::ShellQuoted(host.Url(prefix + std::string("kb/batchupdate"))) + " > " +
                         e2e::ShellQuoted(reply_file) + " 2>&1 &");
      // The batch is under way once its first rows show to a reader of uncommitted rows.
      const std::string dirty =
          "set session transaction isolation level read uncommitted; "
          "select count(*) from e2e_kb where v = 'new'";
      ASSERT_TRUE(e2e::WaitUntil([&] {
        const std::string n = client(dirty);
        return !n.empty() && std::stoi(n) >= 10;
      }));
      // Locked first, the row tells whether the batch had reached it (then the lock fails).
      const std::string deleted = client(
          "start transaction; select concat('before:', v) from e2e_kb where k = 'L-2999' for update nowait; "
          "delete from e2e_kb where k = 'L-2999'; commit");
      ASSERT_TRUE(e2e::WaitUntil([&] {
        std::ifstream in(reply_file);
        const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        return text.find('}') != std::string::npos;
      }));
      std::ifstream in(reply_file);
      const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
      const wrapper::SuperValue reply = wrapper::NewSVFromBuf(text).value;
      EXPECT_EQ(reply.AsInt64("code", -9), 0) << text;
      EXPECT_EQ(reply.AsInt64("upcnt", -9), kRows) << text;
      if (deleted != "before:old") continue;  // the batch had the row first
      ++raced;
      EXPECT_EQ(client("select count(*) from e2e_kb where v = 'new'"), "3000") << text;
      EXPECT_EQ(client("select count(*) from e2e_kb where k = 'L-2999'"), "1") << text;
    }
    EXPECT_GE(raced, 1) << "the delete never came before the batch reached the row";
  }
  EXPECT_TRUE(host.host().Kill(SIGTERM).has_value());
}

}  // namespace bound_values
}  // namespace
