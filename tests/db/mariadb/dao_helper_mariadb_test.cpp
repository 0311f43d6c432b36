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
#include "foundation/variant/sprintf.h"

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

// A decimal column takes what its precision and scale hold, exactly as written, and refuses the
// rest before any SQL (MariaDB would round the scale away or store another number).
TEST(MariadbDao, DecimalColumnsTakeWhatTheirPrecisionAndScaleHold) {
  dbtest::MariadbServer server;
  PLG_REQUIRE_MARIADB(server);
  const std::string source = utils::Sprintf("dao-mariadb-dec-%d", static_cast<int>(::getpid()));
  const std::string table = utils::Sprintf("dao_dec_%d", static_cast<int>(::getpid()));
  ASSERT_EQ(PrjDBUtils::LoadDataSourceConfig(
                Json(utils::Sprintf(R"([{"id":"%s","connstring":"%s","drivername":"mysql"}])", source, server.Dsn()))),
            1);
  const auto dao = [&] {
    auto d = std::make_unique<DAOHelper>();
    d->datasourceid = source;
    d->Updatetable = table;
    d->Keyfields = "id";
    return d;
  };
  ASSERT_FALSE(dao()->ExecSQL("DROP TABLE IF EXISTS " + table).err);
  ASSERT_FALSE(dao()
                   ->ExecSQL("CREATE TABLE " + table +
                             " (id INT PRIMARY KEY, wide DECIMAL(65,30), money DECIMAL(5,2) UNSIGNED, plain DECIMAL)")
                   .err);
  struct Case {
    const char* column;
    const char* number;
    bool stored;
  };
  const Case cases[] = {
      {"wide", "12345678901234567890123456789012345.123456789012345678901234567891", true},
      {"wide", "123.5", true},
      {"wide", "-9223372036854775809", true},
      {"wide", "123456789012345678901234567890123456", false},     // 36 whole digits
      {"wide", "1.1234567890123456789012345678901", false},       // 31 fraction digits
      {"money", "999.99", true},
      {"money", "1000", false},
      {"money", "1.234", false},
      {"plain", "1234567890", true},
      {"plain", "12345678901", false},
      {"plain", "1.5", false},
  };
  auto conn = dbtest::OpenConn("mysql", server.Dsn(), "mysql");
  ASSERT_TRUE(conn);
  int id = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.column) + " " + c.number);
    auto d = dao();
    const auto r = d->InsertOrUpdate(Json(utils::Sprintf(R"({"id":%d,"%s":%s})", ++id, c.column, c.number)), "", "",
                                     nullptr, nullptr);
    EXPECT_EQ(!r.err, c.stored) << r.err.Text() << " " << r.sql;
    ASSERT_FALSE(d->Close());
    const std::string stored = conn->GetFirstValAsStr(
        "", utils::Sprintf("select cast(%s as char) from %s where id=%d", c.column, table, id));
    if (!c.stored) {
      EXPECT_EQ(stored, "");
      continue;
    }
    // The server's text of the column, compared as numbers: its scale pads with zeros.
    std::string want = c.number;
    if (std::string_view(c.column) == "wide" && want.find('.') == std::string::npos) want += ".";
    EXPECT_EQ(stored.substr(0, want.size()), want);
    EXPECT_EQ(stored.find_first_not_of('0', want.size()), std::string::npos) << stored;
  }
  conn->Close();
  EXPECT_FALSE(dao()->ExecSQL("DROP TABLE " + table).err);
  PrjDBUtils::RemoveDatasource(source);
}

}  // namespace
