// The batch writes of the record mapper, on sqlite3.
#include <gtest/gtest.h>

#include <functional>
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

// An upsert whose row exists but whose record sets no column of the table (only its key, or
// members that are no columns) writes nothing, on every route that upserts: it counts no row
// and tells AfterUpdateFunc nothing, while the other elements of a batch are written.
TEST_F(DaoBatch, UpsertWithNothingToSetCountsNoRow) {
  const std::string list = R"({"list":[{"id":2,"nosuchcol":1},{"id":2},{"id":3,"title":"new"}]})";
  struct Case {
    const char* what;
    std::function<PrjDBUtils::SqlOutcome(DAOHelper& dao)> write;
    int64_t rows;
    std::vector<int64_t> told;  // id * 10 + rows of each AfterUpdateFunc call
  } cases[] = {
      {"BatchUpdateEx",
       [&](DAOHelper& dao) { return dao.BatchUpdateEx(Json(list), "", 0, nullptr); },
       1,
       {31}},
      {"BatchUpdate", [&](DAOHelper& dao) { return dao.BatchUpdate(Json(list), "", 0, nullptr); }, 1, {31}},
      // This batch tells AfterUpdateFunc nothing at all.
      {"UpdateBatch", [&](DAOHelper& dao) { return dao.UpdateBatch(Json(list), nullptr); }, 1, {}},
      {"InsertOrUpdate",
       [](DAOHelper& dao) {
         return dao.InsertOrUpdate(Json(R"({"id":2,"nosuchcol":1})"), "", "", nullptr, nullptr);
       },
       0,
       {}},
      {"InsertOrUpdateEx",
       [](DAOHelper& dao) { return dao.InsertOrUpdateEx(Json(R"({"id":2})"), nullptr); },
       0,
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Exec("DELETE FROM t");
    Exec("INSERT INTO t (id, title) VALUES (2, 'kept')");
    auto dao = Dao();
    std::vector<int64_t> told;
    dao->AfterUpdateFunc = [&told](DAOHelper&, const wrapper::SuperValue& rec, int, int64_t rows,
                                   const std::string&,
                                   const utils::Error&) { told.push_back(rec.AsInt64("id", 0) * 10 + rows); };
    const PrjDBUtils::SqlOutcome r = c.write(*dao);
    ASSERT_FALSE(r.err) << r.err.Text();
    EXPECT_EQ(r.count, c.rows);
    EXPECT_EQ(told, c.told);
    EXPECT_EQ(Rows("select id, title from t order by id"), c.rows == 1 ? "2|kept;3|new" : "2|kept");
  }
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
