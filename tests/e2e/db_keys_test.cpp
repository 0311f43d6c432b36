// A key value names the row its column's type denotes, through the write routes of the real
// host on both database plug-ins and every driver: on a text key column holding '1', '01', '1.0'
// and '+1', the JSON number 1 is the text '1' in every statement (delete, update, upsert, batch,
// insert), and 20 clients upserting one new key at once each get it written. Requests go with
// curl; the table is read back with the database's own client.
#include <gtest/gtest.h>
#include <signal.h>

#include <fstream>
#include <iterator>
#include <string>

#include "db/db_fixture.h"
#include "e2e/support/db_clients.h"
#include "e2e/support/db_plugs_host.h"
#include "wrapper/super_value.h"

namespace {

const char kKeyResources[] = R"({"kv":{"$update":{"table":"e2e_kv","keyfields":"code"}}})";

struct KeyCase {
  std::string what, route, body;
  int64_t upcnt;
  std::string rows;  // code=v of every row afterwards, ordered by code
};

const KeyCase kKeyCases[] = {
    {"delete by a number", "kv/del", R"({"code":1})", 1, "+1=p,01=z,1.0=d"},
    {"update by a number", "kv/update", R"({"code":1,"v":"x"})", 1, "+1=p,01=z,1=x,1.0=d"},
    {"upsert by a number", "kv/exupdate", R"({"code":1,"v":"x"})", 1, "+1=p,01=z,1=x,1.0=d"},
    {"batch update by a number", "kv/batchupdate", R"({"list":[{"code":1,"v":"x","__uptype":1}]})", 1,
     "+1=p,01=z,1=x,1.0=d"},
    {"insert of a number", "kv/add", R"({"code":2.50,"v":"n"})", 1, "+1=p,01=z,1=o,1.0=d,2.5=n"},
    {"delete by a fraction", "kv/del", R"({"code":1.0})", 1, "+1=p,01=z,1.0=d"},
};

// 20 clients at once upsert one new key: each is answered as written, and the key is there once.
void RunConcurrentUpserts(e2e::DBPlugsHost& host, const e2e::DBClient& client) {
  const std::string dir = host.host().WorkDir();
  for (const char* prefix : {"/db/", "/api/"}) {
    for (const std::string route : {"kv/exupdate", "kv/batchupdate"}) {
      for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(std::string(prefix) + route + " round " + std::to_string(round));
        client("delete from e2e_kv");
        const std::string key = "new" + std::to_string(round);
        std::string script;
        for (int i = 0; i < 20; ++i) {
          const std::string record = R"({"code":")" + key + R"(","v":"c)" + std::to_string(i) + R"("})";
          const std::string body = route == "kv/batchupdate" ? R"({"list":[)" + record + "]}" : record;
          script += "curl -s --retry 50 --retry-connrefused --retry-delay 0 -H 'Content-Type: application/json' "
                    "--data-binary " + e2e::ShellQuoted(body) + " " + e2e::ShellQuoted(host.Url(prefix + route)) +
                    " > " + e2e::ShellQuoted(dir + "/up." + std::to_string(i)) + " & ";
        }
        e2e::CommandOutput(script + "wait");
        for (int i = 0; i < 20; ++i) {
          std::ifstream in(dir + "/up." + std::to_string(i));
          const std::string reply((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
          const wrapper::SuperValue r = wrapper::NewSVFromBuf(reply).value;
          EXPECT_EQ(r.AsInt64("code", -9), 0) << reply;
          EXPECT_EQ(r.AsInt64("upcnt", -9), 1) << reply;
        }
        EXPECT_EQ(client("select count(*) from e2e_kv where code = '" + key + "'"), "1");
      }
    }
  }
}

void RunKeyCases(const std::string& driver, const std::string& dsn, const std::string& create,
                 const std::function<e2e::DBClient(e2e::DBPlugsHost&)>& client_of) {
  e2e::DBPlugsHost host(driver, dsn, kKeyResources);
  ASSERT_TRUE(host.Start()) << host.host().Output();
  const e2e::DBClient client = client_of(host);
  for (const char* prefix : {"/db/", "/api/"}) {
    for (const KeyCase& c : kKeyCases) {
      SCOPED_TRACE(std::string(prefix) + c.route + ": " + c.what + " " + c.body);
      client("drop table if exists e2e_kv");
      client(create);
      client("insert into e2e_kv (code, v) values ('1', 'o'), ('01', 'z'), ('1.0', 'd'), ('+1', 'p')");
      const wrapper::SuperValue reply = host.Post(prefix + c.route, c.body);
      ASSERT_TRUE(reply) << host.last();
      EXPECT_EQ(reply.AsInt64("code", -9), 0) << host.last();
      EXPECT_EQ(reply.AsInt64("upcnt", -9), c.upcnt) << host.last();
      EXPECT_EQ(client("select group_concat(r) from (select code || '=' || v as r from e2e_kv order by code) t"),
                c.rows);
    }
  }
  RunConcurrentUpserts(host, client);
  EXPECT_TRUE(host.host().Kill(SIGTERM).has_value());
}

TEST(DBKeysE2E, NumberKeysNameTheirTextOnSqlite) {
  RunKeyCases("sqlite3", "e2e_kv.db", "create table e2e_kv (code varchar(16) primary key, v varchar(16))",
              [](e2e::DBPlugsHost& host) { return e2e::SqliteClient(host.host().File("e2e_kv.db")); });
}

void RunOnMariadb(const dbtest::MariadbServer& server) {
  // PIPES_AS_CONCAT for the client's read-back only: the host's sessions never set it.
  const e2e::DBClient mariadb = e2e::MariadbClient(server);
  RunKeyCases("mysql", server.Dsn(), "create table e2e_kv (code varchar(16) primary key, v varchar(16))",
              [mariadb](e2e::DBPlugsHost&) {
                return [mariadb](const std::string& sql) {
                  return mariadb("set sql_mode=concat(@@sql_mode, ',PIPES_AS_CONCAT'); " + sql);
                };
              });
}

TEST(DBKeysE2E, NumberKeysNameTheirTextOnMariadb) {
  dbtest::MariadbServer server;
  PLG_REQUIRE_MARIADB(server);
  RunOnMariadb(server);
}

TEST(DBKeysE2E, NumberKeysNameTheirTextOnANonStrictMariadb) {
  dbtest::MariadbServer server;
  PLG_REQUIRE_MARIADB_NAMED(server, "mariadb-modes");
  RunOnMariadb(server);
}

}  // namespace
