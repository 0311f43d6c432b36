// On SQLite, a number text into a column whose declared type gives NUMERIC affinity (DECIMAL,
// NUMERIC, DATETIME, NUMBER, BOOLEAN, MONEY) keeps its number or is refused naming the column,
// on both database plug-ins ("db.base" on /db/, "db.helper" on /api/), for add and update: the
// database would store "1e400" as Inf, "1e-400" as 0 and round 9223372036854775808 and a
// 30-digit number. What was written is read back with the sqlite3 client.
#include <gtest/gtest.h>
#include <signal.h>

#include <string>
#include <utility>
#include <vector>

#include "e2e/support/db_clients.h"
#include "e2e/support/db_plugs_host.h"
#include "wrapper/super_value.h"

namespace {

TEST(DBSqliteAffinityE2E, NumberTextsKeepTheirNumberOrAreRefusedByColumn) {
  e2e::DBPlugsHost host("sqlite3", "e2e_af.db", R"({"af":{"$update":{"table":"e2e_af","keyfields":"id"}}})");
  ASSERT_TRUE(host.Start()) << host.host().Output();
  const e2e::DBClient client = e2e::SqliteClient(host.host().File("e2e_af.db"));
  client("create table e2e_af (id integer primary key, de decimal(40,10), nu numeric, dt datetime, nb number, "
         "bo boolean, mo money, fl float, tx varchar(8))");
  const std::vector<std::string> changed = {"1e400", "-1e400", "1e-400", "123456789012345678901234567890",
                                             "9223372036854775808", "1.0000000000000001"};
  // A float column takes the nearest double of a finite number, as MariaDB's does.
  const std::vector<std::string> infinite = {"1e400", "-1e400", "1e-400"};
  const std::pair<const char*, const std::vector<std::string>*> columns[] = {
      {"de", &changed}, {"nu", &changed}, {"dt", &changed}, {"nb", &changed},
      {"bo", &changed}, {"mo", &changed}, {"fl", &infinite}};
  for (const char* prefix : {"/db/", "/api/"}) {
    client("delete from e2e_af; insert into e2e_af (id) values (1)");
    for (const auto& [column, values] : columns) {
      for (const std::string& value : *values) {
        for (const char* op : {"add", "update"}) {
          SCOPED_TRACE(std::string(prefix) + op + " " + column + "=" + value);
          const std::string body = std::string(R"({"id":)") + (op == std::string("add") ? "2" : "1") + R"(,")" +
                                   column + R"(":")" + value + R"("})";
          const wrapper::SuperValue reply = host.Post(prefix + std::string("af/") + op, body);
          EXPECT_EQ(reply.AsInt64("code", 0), -1) << host.last();
          EXPECT_NE(reply.StringByName("msg").find(std::string("字段[") + column + "]"), std::string::npos)
              << host.last();
        }
      }
    }
    EXPECT_EQ(client("select count(*), count(de), count(nu), count(dt), count(nb), count(bo), count(mo), count(fl) "
                     "from e2e_af"),
              "1|0|0|0|0|0|0|0");
    // Numbers the column keeps, and texts that are no number, are stored as they came.
    const wrapper::SuperValue reply =
        host.Post(prefix + std::string("af/add"),
                  R"({"id":2,"de":"12.5","nu":"9223372036854775807","dt":"2024-02-29 10:00:00","nb":"0.1",)"
                  R"("bo":true,"mo":"1e300","fl":"0.30000000000000004","tx":"1e400"})");
    EXPECT_EQ(reply.AsInt64("upcnt", -9), 1) << host.last();
    EXPECT_EQ(client("select typeof(de), de, nu, typeof(dt), dt, nb, bo, mo, fl, typeof(tx), tx from e2e_af where id=2"),
              "real|12.5|9223372036854775807|text|2024-02-29 10:00:00|0.1|1|1.0e+300|0.3|text|1e400");
  }
  EXPECT_TRUE(host.host().Kill(SIGTERM).has_value());
}

}  // namespace
