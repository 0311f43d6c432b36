// Row walks, counts and plain statements of the record mapper, on sqlite3.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "db/dao_fixture.h"
#include "db/dao_helper.h"

namespace {

class DaoExec : public daotest::DaoFixture {};
using daotest::Json;

TEST_F(DaoExec, ExecuteBatchSQLSkipsBlanksAndStopsAtTheFirstFailure) {
  auto dao = Dao();
  auto r = dao->ExecuteBatchSQL({" \r\n\t", " INSERT INTO t (id) VALUES (1) \n", ""});
  ASSERT_FALSE(r.err) << r.err.Text();
  EXPECT_EQ(r.count, 1);
  EXPECT_EQ(r.sql, "");

  // Inside the caller's transaction the statement before the failure stays part of it.
  ASSERT_FALSE(dao->DBConn->BeginTrans());
  r = dao->ExecuteBatchSQL(
      {"INSERT INTO t (id) VALUES (2)", " INSERT INTO nope VALUES (1) ", "INSERT INTO t (id) VALUES (3)"});
  EXPECT_TRUE(r.err);
  EXPECT_EQ(r.count, -1);
  EXPECT_EQ(r.sql, "INSERT INTO nope VALUES (1)");
  ASSERT_FALSE(dao->DBConn->RollBack());
  EXPECT_EQ(Rows("select id from t"), "1");
}

TEST_F(DaoExec, ExecSQLCountsAndAsserts) {
  auto dao = Dao();
  auto r = dao->ExecSQL("INSERT INTO t (id) VALUES (1), (2), (3)");
  EXPECT_EQ(r.count, 3);
  EXPECT_EQ(r.sql, "");
  r = dao->ExecSQL("DELETE FROM nope");
  EXPECT_EQ(r.count, -1);
  EXPECT_EQ(r.sql, "DELETE FROM nope");
  EXPECT_TRUE(r.err);

  EXPECT_EQ(dao->RecordCount("select id from t").value, 3);
  ASSERT_FALSE(dao->PrepareDBConn());
  EXPECT_EQ(PrjDBUtils::DAOHelper::AssertNoRecord(*dao->DBConn, "已存在", "select id from t").Text(),
            "已存在");
  EXPECT_FALSE(PrjDBUtils::DAOHelper::AssertNoRecord(*dao->DBConn, "已存在", "select id from t where id>3"));
  // A failing query is its own error, never success.
  EXPECT_NE(PrjDBUtils::DAOHelper::AssertNoRecord(*dao->DBConn, "已存在", "select id from nope").Text(), "");

  auto row = dao->GetFirstRow("select id, title from t where id=2");
  ASSERT_FALSE(row.err);
  ASSERT_TRUE(row.value.has_value());
  ASSERT_EQ(row.value->size(), 2u);
  EXPECT_EQ((*row.value)[0].AsInt64(0), 2);
  EXPECT_TRUE((*row.value)[1].IsNull());
}

TEST_F(DaoExec, UnknownDataSourceFailsEveryAction) {
  auto dao = Dao();
  dao->datasourceid = "no-such-source";
  EXPECT_EQ(dao->PrepareDBConn().Text(), "[no-such-source]对应的配置不完整, 连接字符串为空");
  EXPECT_EQ(dao->ExecSQL("select 1").count, -1);
  EXPECT_EQ(dao->RecordCount("select 1").value, -1);
  EXPECT_EQ(dao->Insert(Json(R"({"id":1})"), "", nullptr).count, -1);
  auto arr = wrapper::SuperValue::NewArray();
  EXPECT_EQ(dao->ListEx(
                   "select 1", [&] { return arr; }, nullptr)
                .value,
            -1);
}

}  // namespace
