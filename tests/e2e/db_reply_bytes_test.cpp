// A list or get reply is bounded in bytes on both database plug-ins: rows whose JSON text would
// pass "reply-max-bytes" fail the request with their own error instead of a reply of any size,
// while a reply under the limit comes whole; the bound holds while the rows are read, so a cell
// past it is refused before the host copies it.
#include <gtest/gtest.h>
#include <signal.h>

#include <fstream>
#include <functional>
#include <string>
#include <utility>

#include "db/db_fixture.h"
#include "e2e/support/control_requests.h"
#include "e2e/support/db_clients.h"
#include "e2e/support/db_plugs_host.h"
#include "e2e/support/host_process.h"
#include "e2e/support/memory_figures.h"
#include "wrapper/super_value.h"

namespace {

TEST(DBReplyBytesE2E, RowsPastTheByteLimitFailTheListAndTheGet) {
  const uint16_t port = e2e::FreeLoopbackPort();
  const std::string res = R"({"big":{"$sel":{"type":1,"sql":"select id, b from t where id = 1"}},
                              "small":{"$sel":{"type":1,"sql":"select id, b from t where id = 2"}},
                              "all":{"$sel":{"type":1,"sql":"select id, b from t"}}})";
  const auto plug = [&](const std::string& id, const std::string& type) {
    return R"({"id":")" + id + R"(","type":")" + type + R"(","conf":{"api-prefix":"/)" + id +
           R"(/","reply-max-bytes":4000,"default-datasourceid":"d",
           "datasource":[{"id":"d","connstring":"bytes.db","drivername":"sqlite3"}],"dbres":)" + res + "}}";
  };
  e2e::HostProcess host(e2e::HostOptions{
      .files = {{"plugs/db.json", "[" + plug("db1", "db.base") + "," + plug("db2", "db.helper") + "]"}},
      .args = {"-cmd-addr=127.0.0.1:" + std::to_string(port)}});
  ASSERT_TRUE(host.Start().Ok());
  ASSERT_TRUE(host.WaitForOutput("准备启动")) << host.Output();
  // A 5000-byte blob past the limit, and a 1000-byte text under it.
  e2e::SqliteClient(host.File("bytes.db"))(
      "create table t (id integer primary key, b blob);"
      "insert into t values (1, randomblob(5000)), (2, printf('%.1000c', 'x'));");
  const std::string base = "http://127.0.0.1:" + std::to_string(port) + "/";
  // db.base lists, db.helper lists and gets.
  const std::pair<std::string, std::string> routes[] = {{"db1", "list"}, {"db2", "list"}, {"db2", "get"}};
  for (const auto& [plugin, op] : routes) {
    {
      SCOPED_TRACE(plugin + " " + op);
      const auto ask = [&](const std::string& resource) {
        const e2e::Reply r = e2e::Request(base + plugin + "/" + resource + "/" + op, "{}");
        return wrapper::NewSVFromBuf(r.body).value;
      };
      for (const char* resource : {"big", "all"}) {
        const wrapper::SuperValue refused = ask(resource);
        EXPECT_EQ(refused.AsInt64("code", 0), -1) << refused.AsJSONBytes(true);
        EXPECT_EQ(refused.AsInt64("errcode", 0), 504);
        EXPECT_EQ(refused.StringByName("msg"), "查询结果超出最大允许打包字节数(4000)");
        EXPECT_FALSE(refused.Exists("data"));
      }
      const wrapper::SuperValue small = ask("small");
      EXPECT_EQ(small.AsInt64("code", -9), 0) << small.AsJSONBytes(true);
      EXPECT_NE(small.AsJSONBytes(true).find(std::string(1000, 'x')), std::string::npos);
    }
  }
  EXPECT_TRUE(host.Kill(SIGTERM).has_value());
}

namespace cells {

// The peak resident memory of a process, in KiB.
int64_t PeakKiB(int pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(in, line);) {
    if (line.rfind("VmHWM:", 0) == 0) return std::stoll(line.substr(6));
  }
  return -1;
}

// What reading the cell may add to the host's peak, in MiB: the release build grows by some 100,
// and a copy more would take it to 200. AddressSanitizer's realloc moves every block it grows,
// so there the database library's growing buffer of the row peaks at about twice its size (184
// on sqlite3, 260 on MariaDB), and each copy more adds 100 again.
#if defined(__SANITIZE_ADDRESS__)
constexpr int64_t kSqlitePeakMiB = 240, kMariadbPeakMiB = 320;
#else
constexpr int64_t kSqlitePeakMiB = 160, kMariadbPeakMiB = 160;
#endif

// One 100 MB cell, past the default limit of 16 MiB, read through a list of the text protocol
// (no arguments), a list and a get of a prepared statement: each is refused with the limit's
// error, and the host never holds the cell more than once (the database library's own copy of
// the row) — not a copy per layer, nor the whole result stored before the first row is looked at.
void RunHugeCell(const std::string& driver, const std::string& dsn,
                 const std::function<void(e2e::DBPlugsHost&)>& seed, int64_t peak_mib) {
  e2e::FreedMemoryGoesBackAtOnce();
  const char resources[] = R"({"bt":{"$sel":{"type":1,"sql":"select id, b from e2e_big"}},
                               "bb":{"$sel":{"type":1,"sql":"select id, b from e2e_big where id = $id$"}}})";
  const std::pair<std::string, std::string> routes[] = {{"/db/bt/list", "{}"},
                                                        {"/db/bb/list", R"({"args":{"id":1}})"},
                                                        {"/api/bb/get", R"({"args":{"id":1}})"}};
  for (const auto& [route, body] : routes) {
    SCOPED_TRACE(driver + " " + route);
    e2e::DBPlugsHost host(driver, dsn, resources);
    ASSERT_TRUE(host.Start()) << host.host().Output();
    seed(host);
    const int64_t before = PeakKiB(host.host().Pid());
    const wrapper::SuperValue reply = host.Post(route, body);
    EXPECT_EQ(reply.AsInt64("errcode", 0), 504) << host.last().substr(0, 300);
    EXPECT_EQ(reply.StringByName("msg"), "查询结果超出最大允许打包字节数(16777216)")
        << host.last().substr(0, 300);
    const int64_t grown = PeakKiB(host.host().Pid()) - before;
    EXPECT_LT(grown, peak_mib * 1024) << "VmHWM grew by " << grown << " KiB from " << before;
    EXPECT_TRUE(host.host().Kill(SIGTERM).has_value());
  }
}

TEST(DBReplyBytesE2E, AHugeCellIsRefusedWithoutCopiesOnSqlite) {
  RunHugeCell(
      "sqlite3", "big.db",
      [](e2e::DBPlugsHost& host) {
        e2e::SqliteClient(host.host().File("big.db"))(
            "drop table if exists e2e_big; create table e2e_big (id integer primary key, b blob);"
            "insert into e2e_big values (1, randomblob(100000000));");
      },
      kSqlitePeakMiB);
}

TEST(DBReplyBytesE2E, AHugeCellIsRefusedWithoutCopiesOnMariadb) {
  dbtest::MariadbServer server;
  PLG_REQUIRE_MARIADB(server);
  const e2e::DBClient client = e2e::MariadbClient(server);
  client(
      "drop table if exists e2e_big; create table e2e_big (id int primary key, b longblob);"
      "insert into e2e_big values (1, repeat('x', 100000000))");
  ASSERT_EQ(client("select length(b) from e2e_big"), "100000000")
      << "the server takes packets of 256 MiB (services.sh)";
  RunHugeCell(
      "mysql", server.Dsn(), [](e2e::DBPlugsHost&) {}, kMariadbPeakMiB);
  client("drop table e2e_big");
}

}  // namespace cells

}  // namespace
