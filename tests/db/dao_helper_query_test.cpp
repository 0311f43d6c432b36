// The row reads and composed queries of the record mapper, on sqlite3.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "db/dao_fixture.h"
#include "db/dao_helper.h"
#include "db/sql_builder.h"
#include "foundation/text/strings.h"

namespace {

using daotest::DaoFixture;
using daotest::Json;
using PrjDBUtils::DAOHelper;

class DaoQuery : public DaoFixture {
 protected:
  void SetUp() override {
    DaoFixture::SetUp();
    Exec("INSERT INTO t (id, title, age) VALUES (1, 'a', 10), (2, 'b', NULL), (3, 'c', 30)");
  }
};

TEST_F(DaoQuery, ListExPacksRowsWithinTheLimit) {
  struct Case {
    int limit;
    int64_t want;
    std::string err;
  };
  const std::vector<Case> cases = {{2, 0, "查询数量(3)超出最大允许打包数量(2)"}, {3, 3, ""}, {0, 3, ""}};
  for (const Case& c : cases) {
    auto dao = Dao();
    dao->MaxPackageRowCount = c.limit;
    bool made = false;
    wrapper::SuperValue target = wrapper::SuperValue::NewArray();
    auto r = dao->ListEx(
        "select id, title, age from t order by id",
        [&] {
          made = true;
          return target;
        },
        nullptr);
    EXPECT_EQ(r.value, c.want) << c.limit;
    EXPECT_EQ(r.err.Text(), c.err) << c.limit;
    EXPECT_EQ(made, c.err.empty()) << "the target is made only for rows that may be packed";
  }
}

TEST_F(DaoQuery, ListExFillsArraysByRowAndObjectsByFirstRow) {
  auto dao = Dao();
  wrapper::SuperValue arr = Json(R"([{"x":1},{"x":2}])");
  auto r = dao->ListEx(
      "select ID, Title, age from t order by id", [&] { return arr; }, nullptr);
  ASSERT_FALSE(r.err) << r.err.Text();
  EXPECT_EQ(r.value, 5);
  // Names lower-cased; a NULL cell is an absent member.
  EXPECT_EQ(arr.ValueByIndex(3).AsJSONBytes(true), R"({"id":2,"title":"b"})");

  wrapper::SuperValue obj = wrapper::SuperValue::NewObject();
  r = dao->ListEx(
      "select id, title from t order by id", [&] { return obj; },
      [](wrapper::SuperValue&, std::string& name, dbutils::SqlValue& value, const dbutils::SqlRow&,
         bool& skip) {
        if (name == "title") value = dbutils::SqlValue(utils::Variant("T"));
        skip = name == "id";
      });
  ASSERT_FALSE(r.err) << r.err.Text();
  EXPECT_EQ(r.value, 1);
  EXPECT_EQ(obj.AsJSONBytes(true), R"({"title":"T"})");
  // A temporary handle was used and closed.
  EXPECT_EQ(dao->DBConn, nullptr);
}

TEST_F(DaoQuery, FirstRecordCountsAllRowsAndListReportsErrors) {
  auto dao = Dao();
  wrapper::SuperValue obj = wrapper::SuperValue::NewObject();
  auto r = dao->FirstRecordAsJSON(
      "select id from t order by id desc", [&] { return obj; }, nullptr);
  EXPECT_EQ(r.value, 3);
  EXPECT_EQ(obj.AsJSONBytes(true), R"({"id":3})");

  std::string failure;
  wrapper::SuperValue arr = wrapper::SuperValue::NewArray();
  EXPECT_TRUE(dao->List(
      "select nope from t", [&] { return arr; }, [&failure](const utils::Error& e) { failure = e.Text(); },
      nullptr));
  EXPECT_NE(failure, "");
  EXPECT_EQ(arr.Length(), 0);
}

TEST_F(DaoQuery, QueryCustomJoinsConditionsCountsAndWindows) {
  struct Case {
    std::string count, select, cond;
    std::pair<int64_t, int64_t> window;
    std::string wantSql;
    int64_t wantCount, wantRows;
  };
  const std::vector<Case> cases = {
      {"select count(*) from t", "select id from t", "age>5", {0, 0}, "select id from t WHERE age>5", 2, 2},
      // A WHERE of the statement or of the count text takes the conditions after " AND ".
      {"select count(*) from t where id>1",
       "select id from t where id>1",
       "age>5",
       {-1, 5},
       "select id from t where id>1 AND age>5",
       1,
       1},
      {"", "select id from t", "", {1, 1}, "select id from t LIMIT 1, 1 ", -1, 1},
  };
  for (const Case& c : cases) {
    auto dao = Dao();
    int64_t counted = -1;
    std::vector<std::string> hooked;
    wrapper::SuperValue arr = wrapper::SuperValue::NewArray();
    auto r = dao->QueryCustom(
        c.count.empty() ? DAOHelper::TextMaker() : [&c] { return c.count; },
        [&c](dbutils::SQLBuilder& b) { b.Reset(c.select); },
        [&c](dbutils::SQLBuilder& b) { b.AddAny(c.cond); }, nullptr, [&c] { return c.window; }, nullptr,
        [&hooked](std::string& sql) { hooked.push_back(sql); }, [&] { return arr; },
        [&counted](int64_t n) { counted = n; });
    ASSERT_FALSE(r.err) << r.err.Text() << " " << r.sql;
    EXPECT_EQ(r.sql, c.wantSql);
    EXPECT_EQ(r.count, c.wantRows);
    EXPECT_EQ(counted, c.wantCount) << c.count;
    // The hook sees the text that runs: its values are placeholders, shown in r.sql.
    EXPECT_EQ(hooked.back().find("LIMIT 1, 1"), std::string::npos);
  }
}

TEST_F(DaoQuery, QueryCustomExCountsThenReadsRows) {
  auto dao = Dao();
  int64_t counted = -1;
  std::vector<int> steps;
  wrapper::SuperValue arr = wrapper::SuperValue::NewArray();
  auto r = dao->QueryCustomEx([] { return std::string("select count(*) from t"); },
                              [] { return std::string("select id from t where $C$"); }, nullptr,
                              [&steps](std::string& sql, int step) {
                                steps.push_back(step);
                                sql = utils::ReplaceAll(sql, "$C$", "id<3");
                              },
                              [&] { return arr; }, [&counted](int64_t n) { counted = n; });
  ASSERT_FALSE(r.err) << r.err.Text();
  EXPECT_EQ(steps, (std::vector<int>{1, 0}));
  EXPECT_EQ(counted, 3);
  EXPECT_EQ(r.sql, "select id from t where id<3");
  EXPECT_EQ(r.count, 2);

  // A failing count query ends the call with its text.
  r = dao->QueryCustomEx([] { return std::string("select count(*) from nope"); },
                         [] { return std::string("select id from t"); }, nullptr, nullptr,
                         [&] { return arr; }, [](int64_t) {});
  EXPECT_TRUE(r.err);
  EXPECT_EQ(r.sql, "select count(*) from nope");
}

TEST_F(DaoQuery, QueryOrderbyReadsTheRequest) {
  const auto run = [this](const std::string& req, wrapper::SuperValue& reply) {
    auto dao = Dao();
    return dao->QueryOrderby(
        Json(req), reply, [] { return std::string("select count(*) from t"); },
        [](dbutils::SQLBuilder& b) { b.AddAny("select id from t"); },
        [](dbutils::SQLBuilder& b, std::string_view text) { b.Equal("title", std::string(text)); }, nullptr,
        [](dbutils::SQLBuilder& b) { b.OrderBy().Desc("id"); }, nullptr);
  };
  wrapper::SuperValue reply = wrapper::SuperValue::NewObject();
  // One record by recid: no count even when asked for.
  auto r = run(R"({"recid":1,"recfield":"id","reqcnt":1})", reply);
  ASSERT_FALSE(r.err) << r.err.Text();
  EXPECT_EQ(r.sql, "select id from t WHERE id=1 ORDER BY id DESC LIMIT 0, 20 ");
  EXPECT_FALSE(reply.Exists("cnt"));
  EXPECT_EQ(reply.AsJSONBytes(true), R"({"list":[{"id":1}]})");

  reply = wrapper::SuperValue::NewObject();
  r = run(R"({"searchval":"b","reqcnt":1,"posi":0,"num":5})", reply);
  ASSERT_FALSE(r.err) << r.err.Text();
  EXPECT_EQ(r.sql, "select id from t WHERE title='b' ORDER BY id DESC LIMIT 0, 5 ");
  EXPECT_EQ(reply.AsJSONBytes(true), R"({"cnt":1,"list":[{"id":2}]})");

  // A column name from the request that is no plain name never reaches the database.
  reply = wrapper::SuperValue::NewObject();
  r = run(R"({"recid":1,"recfield":"id=1 or 1"})", reply);
  EXPECT_EQ(r.err.Text(), "非法的字段名:id=1 or 1");
  EXPECT_EQ(r.sql, "");
  EXPECT_FALSE(reply.Exists("list"));
}

}  // namespace
