// A list or get reply is bounded in bytes on both database plug-ins: rows whose JSON text would
// pass "reply-max-bytes" fail the request with their own error instead of a reply of any size,
// while a reply under the limit comes whole.
#include <gtest/gtest.h>
#include <signal.h>

#include <string>
#include <utility>

#include "e2e/support/control_requests.h"
#include "e2e/support/db_clients.h"
#include "e2e/support/host_process.h"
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

}  // namespace
