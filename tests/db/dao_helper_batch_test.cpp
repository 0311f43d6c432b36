// The batch writes of the record mapper, on sqlite3.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "db/dao_fixture.h"
#include "db/dao_helper.h"

namespace {

class DaoBatch : public daotest::DaoFixture {};
using daotest::Json;
using PrjDBUtils::DAOHelper;

TEST_F(DaoBatch, BatchUpdateExTakesEachElementsKind) {
  Exec("INSERT INTO t (id, title) VALUES (2, 'old')");
  auto dao = Dao();
  std::vector<int> built;
  auto r = dao->BatchUpdateEx(Json(R"({"list":[{"__uptype":2,"id":1,"title":"new"},
                                                {"__uptype":1,"id":2,"title":"changed"},
                                                {"__uptype":1,"title":"no key: nothing to run"},
                                                {"id":3,"title":"upserted"}]})"),
                              "", 0, [&built](DAOHelper::Builder&, int kind, const wrapper::SuperValue& el) {
                                built.push_back(kind * 10 + static_cast<int>(el.AsInt64("id", 0)));
                                return true;
                              });
  ASSERT_FALSE(r.err) << r.err.Text();
  EXPECT_EQ(r.count, 3);
  EXPECT_EQ(r.sql, "INSERT INTO t (id,title) VALUES(3,'upserted')");
  EXPECT_EQ(built, (std::vector<int>{21, 12, 10, 23}));
  EXPECT_EQ(Rows("select id, title from t order by id"), "1|new;2|changed;3|upserted");
}

TEST_F(DaoBatch, BatchUpdateAddsTheBatchsFixedMembersAndStopsAtTheFirstError) {
  auto dao = Dao();
  dao->IngoreInsertFields = "age";
  auto r = dao->BatchUpdate(Json(R"({"__insert":{"created":"c"},
                                     "list":[{"id":1,"age":5},{"id":1},{"id":2}]})"),
                            "", 2, nullptr);
  ASSERT_TRUE(r.err);
  EXPECT_EQ(r.count, 1);  // rows of the elements before the failure
  EXPECT_EQ(r.sql, "INSERT INTO t (id,created) VALUES(1,'c')");
  EXPECT_EQ(Rows("select id, age, created from t"), "1|NULL|c");

  // An UPDATE with nothing to set still goes to the database here, which refuses it.
  r = dao->BatchUpdate(Json(R"({"list":[{"id":1}]})"), "", 1, nullptr);
  EXPECT_TRUE(r.err);
  EXPECT_EQ(r.sql, "");

  // Without "list" there is nothing to do; without a table the batch is refused.
  r = dao->BatchUpdate(Json("{}"), "", 0, nullptr);
  EXPECT_FALSE(r.err);
  EXPECT_EQ(r.count, 0);
  dao->Updatetable.clear();
  EXPECT_EQ(dao->BatchUpdateEx(Json(R"({"list":[{"id":1}]})"), "", 0, nullptr).err.Text(), "请指定更新表名");
}

TEST_F(DaoBatch, UpdateBatchConfiguresTheMapperAndHonoursItsModes) {
  auto dao = Dao("", "");
  wrapper::SuperValue batch = Json(R"({"table":"t","keyfields":"id","fields":"title",
                                       "list":[{"____upflag":1,"id":1,"title":"a","age":5},
                                               {"____upflag":2,"id":1,"title":"b"},
                                               {"id":2,"title":"c"}]})");
  auto r = dao->UpdateBatch(batch, nullptr);
  ASSERT_FALSE(r.err) << r.err.Text();
  EXPECT_EQ(r.count, 3);
  EXPECT_EQ(r.sql, "");
  EXPECT_EQ(dao->Updatetable, "t");
  EXPECT_EQ(dao->Fields, "title;id;");
  EXPECT_FALSE(batch.ValueByName("list").ValueByIndex(0).Exists("____upflag"));
  EXPECT_EQ(Rows("select id, title, age from t order by id"), "1|b|NULL;2|c|NULL");

  // In a transaction a failing element undoes the whole batch and reports 0 rows.
  r = dao->UpdateBatch(Json(R"({"trans":1,"list":[{"____upflag":1,"id":3},{"____upflag":1,"id":4},
                                                   {"____upflag":1,"id":1}]})"),
                       nullptr);
  ASSERT_TRUE(r.err);
  EXPECT_EQ(r.count, 0);
  EXPECT_EQ(r.sql, "INSERT INTO t (id) VALUES(1)");
  EXPECT_EQ(Rows("select count(*) from t"), "2");

  // With "ignoreerr" the failures go to the callback and the rest is written.
  std::vector<std::string> failed;
  r = dao->UpdateBatch(Json(R"({"ignoreerr":1,"list":[{"____upflag":1,"id":1},{"____upflag":1,"id":5}]})"),
                       [&failed](const std::string& sql, const utils::Error&) { failed.push_back(sql); });
  ASSERT_FALSE(r.err) << r.err.Text();
  EXPECT_EQ(r.count, 1);
  EXPECT_EQ(failed, std::vector<std::string>{"INSERT INTO t (id) VALUES(1)"});
  EXPECT_EQ(Rows("select id from t order by id"), "1;2;5");
}

TEST_F(DaoBatch, UpdateBatchJoinsATransactionTheCallerBegan) {
  auto dao = Dao();
  ASSERT_FALSE(dao->PrepareDBConn());
  ASSERT_FALSE(dao->DBConn->BeginTrans());
  ASSERT_FALSE(dao->Insert(Json(R"({"id":1})"), "", nullptr).err);
  auto r = dao->UpdateBatch(Json(R"({"trans":1,"list":[{"____upflag":1,"id":2}]})"), nullptr);
  ASSERT_FALSE(r.err) << r.err.Text();
  EXPECT_TRUE(dao->DBConn->InTrans());
  ASSERT_FALSE(dao->DBConn->Commit());
  EXPECT_EQ(Rows("select id from t order by id"), "1;2");
}

}  // namespace
