// The record mapper on MariaDB, in the dialect it writes: field names quoted by the data
// source's prefix and suffix, backslashes escaped in literals, the upsert probe and LIMIT.
#include <gtest/gtest.h>

#include <atomic>
#include <string>

#include "db/dao_fixture.h"
#include "db/dao_helper.h"
#include "db/data_source.h"
#include "db/db_fixture.h"
#include "db/sql_builder.h"
#include "foundation/sprintf.h"

namespace {

using daotest::Json;
using PrjDBUtils::DAOHelper;

TEST(MariadbDao, QuotedColumnsUpsertAndQueryRoundTrip) {
  dbtest::MariadbServer server;
  PLG_REQUIRE_MARIADB(server);
  static std::atomic<int> next{0};
  const std::string source = utils::Sprintf("dao-mariadb-%d", next.fetch_add(1));
  const std::string table = utils::Sprintf("dao_t_%d_%d", static_cast<int>(::getpid()), next.fetch_add(1));
  ASSERT_EQ(
      PrjDBUtils::LoadDataSourceConfig(Json(utils::Sprintf(
          R"([{"id":"%s","connstring":"%s","drivername":"mysql","field-prefix":"`","field-suffix":"`"}])",
          source, server.Dsn()))),
      1);
  const auto dao = [&] {
    auto d = std::make_unique<DAOHelper>();
    d->datasourceid = source;
    d->Updatetable = table;
    d->Keyfields = "key";
    return d;
  };
  // "key" and "order" are reserved words: only the quoting makes these statements valid.
  ASSERT_FALSE(
      dao()
          ->ExecSQL(utils::Sprintf("CREATE TABLE %s (`key` INT PRIMARY KEY, `order` VARCHAR(40))", table))
          .err);

  auto d = dao();
  auto r = d->InsertOrUpdate(Json(R"({"key":1,"order":"a\\b'c"})"), "", "", nullptr, nullptr);
  ASSERT_FALSE(r.err) << r.err.Text() << " " << r.sql;
  EXPECT_EQ(r.sql, utils::Sprintf("INSERT INTO %s (`key`,`order`) VALUES(1,'a\\\\b''c')", table));
  r = d->InsertOrUpdate(Json(R"({"key":1,"order":"x"})"), "", "", nullptr, nullptr);
  ASSERT_FALSE(r.err) << r.err.Text();
  EXPECT_EQ(r.sql, utils::Sprintf("UPDATE %s SET `order`='x' WHERE `key`=1", table));
  r = d->BatchUpdate(Json(R"({"list":[{"key":2,"order":"a\\b"},{"key":3}]})"), "", 2, nullptr);
  ASSERT_FALSE(r.err) << r.err.Text();
  EXPECT_EQ(r.count, 2);
  ASSERT_FALSE(d->Close());

  wrapper::SuperValue rows = wrapper::SuperValue::NewArray();
  int64_t counted = -1;
  auto q =
      dao()->QueryCustom([&] { return utils::Sprintf("select count(*) from %s", table); },
                         [&](dbutils::SQLBuilder& b) { b.Reset(utils::Sprintf("select * from %s", table)); },
                         [](dbutils::SQLBuilder& b) { b.Condi("`key`>1"); },
                         [](dbutils::SQLBuilder& b) { b.OrderBy().Ascend("`key`"); },
                         [] {
                           return std::pair<int64_t, int64_t>{0, 1};
                         },
                         nullptr, nullptr, [&] { return rows; }, [&counted](int64_t n) { counted = n; });
  ASSERT_FALSE(q.err) << q.err.Text() << " " << q.sql;
  EXPECT_EQ(counted, 2);
  EXPECT_EQ(rows.AsJSONBytes(true), R"([{"key":2,"order":"a\\b"}])");

  EXPECT_FALSE(dao()->ExecSQL("DROP TABLE " + table).err);
  PrjDBUtils::RemoveDatasource(source);
}

}  // namespace
