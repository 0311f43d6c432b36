// The table of hostile and incomplete requests on sqlite3 (MySQL's dialect is the mariadb
// folder's), and the row limit of list requests.
#include "dbservice/hostile_requests.h"

#include <gtest/gtest.h>

namespace plgdb {
namespace {

class HostileRequestsTest : public dbsvctest::DBPluginTest {
 protected:
  void SetUp() override {
    DBPluginTest::SetUp();
    base_ = "/" + plugtest::Name("db") + "/";
    id_ = plugtest::Name("plug");
    ASSERT_TRUE(plugtest::Load(id_, "db.base",
                               R"({"api-prefix":")" + base_ + R"(","default-datasourceid":")" + ds_ +
                                   R"(","dbres":)" + dbsvctest::HostileResources() + "}"));
  }
  void TearDown() override {
    plugtest::Unload({id_});
    DBPluginTest::TearDown();
  }
  std::string base_, id_;
};

TEST_F(HostileRequestsTest, NoRequestReadsOrWritesMoreThanItNames) { dbsvctest::RunHostileCases(*conn_, base_); }

// The older engine of "db.helper" on the same table.
TEST_F(HostileRequestsTest, OlderEngineReadsAndWritesNoMoreThanItNames) {
  const std::string base = "/" + plugtest::Name("older") + "/";
  const std::string id = plugtest::Name("older-plug");
  ASSERT_TRUE(plugtest::Load(id, "db.helper",
                             R"({"api-prefix":")" + base + R"(","default-datasourceid":")" + ds_ +
                                 R"(","dbres":)" + dbsvctest::HostileResources() + "}"));
  dbsvctest::RunHostileCases(*conn_, base);
  // A write that names no key at all is refused by the write itself, with its own texts; the
  // key guard answers for part of a key only.
  dbsvctest::RunHostileCases(*conn_, base,
                             {{"delete without data", "h/del", R"({"data":{}})", 20000, "缺少指定删除条件!!!"},
                              {"delete without a key", "h/del", R"({"name":"alice"})", 504, "没有指定删除条件"},
                              {"upsert without a key", "h/exupdate", R"({"name":"zed"})", 504, "需要指定更新主键的值"},
                              {"delete with an empty key", "h/del", R"({"id":""})", 20000, "缺少更新主键对应的值"},
                              {"delete with part of a key", "k/del", R"({"b":1})", 20000, "缺少更新主键对应的值"}});
  plugtest::Unload({id});
}

// An argument that is a deep array enters the statement as its compact JSON text, at about
// its own size, on both engines and in every place a type-0 list puts it (a where rule, a
// "conf" marker, a marker of the statement). The older engine's trace line of the arguments on
// standard output is a compact excerpt of at most 1 KiB.
TEST_F(HostileRequestsTest, DeepArgumentsEnterSQLAtTheirOwnSize) {
  dbsvctest::CreateHostileTables(*conn_);
  const std::string older = "/" + plugtest::Name("older") + "/";
  const std::string older_id = plugtest::Name("older-plug");
  const std::string deep_res = R"({"deep":{"$sel":{"__tracesql":1,
      "sql":"select id from plgsvc_h where note <> '$c$' and secret <> '$x$'",
      "args":{"where":{"q":"name = '$q$'"},"conf":{"c":{}}}}}})";
  ASSERT_TRUE(plugtest::Load(id_, "db.base",
                             R"({"api-prefix":")" + base_ + R"(","default-datasourceid":")" + ds_ +
                                 R"(","dbres":)" + deep_res + "}"));
  ASSERT_TRUE(plugtest::Load(older_id, "db.helper",
                             R"({"api-prefix":")" + older + R"(","default-datasourceid":")" + ds_ +
                                 R"(","dbres":)" + deep_res + "}"));
  // Three of these stay within a JSON body's 256 KiB and its 32768 values; rendered indented,
  // each was 10 MB.
  std::string deep(500, '[');
  for (int i = 0; i < 10000; ++i) deep += i == 0 ? "0" : ",0";
  deep += std::string(500, ']');
  const std::string body = R"({"args":{"q":)" + deep + R"(,"c":)" + deep + R"(,"x":)" + deep + "}}";
  for (const std::string& base : {base_, older}) {
    SCOPED_TRACE(base);
    testing::internal::CaptureStdout();
    const dbsvctest::Reply reply = dbsvctest::Serve("POST", base + "deep/list", body);
    const std::string printed = testing::internal::GetCapturedStdout();
    ASSERT_TRUE(reply.json) << reply.body.substr(0, 300);
    EXPECT_EQ(reply.json.AsInt64("code", -9), 0) << reply.body.substr(0, 300);
    const std::string sql = reply.json.StringByName("tracesql");
    EXPECT_NE(sql.find("name = '" + deep + "'"), std::string::npos) << sql.substr(0, 300);
    EXPECT_LT(sql.size(), body.size() + 200);
    if (base == older) {
      EXPECT_EQ(printed, (R"({"q":)" + deep).substr(0, 1021) + "...\n");
    } else {
      EXPECT_EQ(printed, "");
    }
  }
  plugtest::Unload({older_id});
}

// One row past the limit is read, never the whole result; the refusal tells how many rows the
// query has, as the database counts them, or that they are more than the limit when the
// statement cannot be counted.
TEST_F(HostileRequestsTest, ListBeyondTheRowLimitIsRefused) {
  dbsvctest::CreateHostileTables(*conn_);
  dbtest::MustExec(*conn_, {"with recursive c(x) as (select 3 union all select x + 1 from c where x < 3500) "
                            "insert into plgsvc_h(id, name) select x, 'r' from c"});
  auto reply = dbsvctest::Serve("POST", base_ + "bq/list", R"({"args":{"col":"id"}})");
  EXPECT_EQ(reply.json.StringByName("msg"), "查询数量(3500)超出最大允许打包数量(3000)") << reply.body.substr(0, 200);
  reply = dbsvctest::Serve("POST", base_ + "semi/list", "{}");
  EXPECT_EQ(reply.json.StringByName("msg"), "查询数量(超过3000)超出最大允许打包数量(3000)") << reply.body.substr(0, 200);
  dbtest::MustExec(*conn_, {"delete from plgsvc_h where id = 3001"});
  reply = dbsvctest::Serve("POST", base_ + "bq/list", R"({"args":{"col":"id"}})");
  EXPECT_EQ(reply.json.StringByName("msg"), "查询数量(3499)超出最大允许打包数量(3000)") << reply.body.substr(0, 200);
  dbtest::MustExec(*conn_, {"delete from plgsvc_h where id > 3000"});
  reply = dbsvctest::Serve("POST", base_ + "bq/list", R"({"args":{"col":"id"}})");
  EXPECT_EQ(reply.json.ValueByName("data").Length(), 3000) << reply.body.substr(0, 200);
}

}  // namespace
}  // namespace plgdb
