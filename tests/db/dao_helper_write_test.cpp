// The record pipeline and the single-record writes of the record mapper, on sqlite3.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "db/dao_fixture.h"
#include "db/db_fixture.h"
#include "db/dao_helper.h"
#include "runtime/core/block_counter.h"

namespace {

class DaoWrite : public daotest::DaoFixture {};
using daotest::Json;
using PrjDBUtils::DAOHelper;

// The column names the pipeline stored for a record, captured by the fill-check (which then
// stops the write).
std::string StoredNames(DAOHelper& dao, const wrapper::SuperValue& rec, std::string_view ignore) {
  std::string names;
  auto r = dao.InsertEx(rec, ignore, nullptr, [&names](DAOHelper::Conn&, DAOHelper::Builder& b) {
    for (const auto& [name, value] : b.Values()) names += name + ";";
    return false;
  });
  EXPECT_FALSE(r.err) << r.err.Text();
  EXPECT_EQ(r.sql, "");
  return names;
}

TEST_F(DaoWrite, PipelineMapsMembersToRealColumnsOnly) {
  Exec("CREATE TABLE m (a TEXT, b TEXT, ab TEXT, col_x TEXT)");
  struct Case {
    std::string rec, ignore, fields, want;
  };
  const std::vector<Case> cases = {
      // Members that are no column are dropped; the match ignores case; null is left out.
      {R"({"a":"1","B":"2","nocol":"3","ab":null})", "", "", "a;B;"},
      // Ignore lists hold whole column names in any spelling: "a;b" skips a, A and b, not ab ...
      {R"({"a":"1","A":"2","b":"3","ab":"4"})", "a;b", "", "ab;"},
      // ... a listed ab skips only ab; "," separates too; ";" alone ignores nothing.
      {R"({"a":"1","b":"2","ab":"3"})", "AB;", "", "a;b;"},
      {R"({"a":"1","b":"2","ab":"3"})", "b, Ab", "", "a;"},
      {R"({"a":"1","b":"2"})", ";", "", "a;b;"},
      // The list names columns: a member the key map renames to a listed column is skipped.
      {R"({"x":"1","b":"2"})", "COL_X", "", "b;"},
      // A field list keeps only its columns (the key field a is always added).
      {R"({"a":"1","b":"2","col_x":"3"})", "", "col_x", "a;col_x;"},
      // The key map renames a member to its column.
      {R"({"x":"1","b":"2"})", "", "", "col_x;b;"},
  };
  for (const Case& c : cases) {
    auto dao = Dao("m", "a");
    dao->ConfKeyMap({"x", "col_x"});
    dao->ConfigFields(c.fields);
    EXPECT_EQ(StoredNames(*dao, Json(c.rec), c.ignore), c.want) << c.rec << " ignore " << c.ignore;
  }
}

// A field list limits every column a record writes, the fixed members' too.
TEST_F(DaoWrite, FieldListLimitsFixedMembers) {
  auto dao = Dao();
  dao->ConfigFields("title");
  auto r = dao->Insert(Json(R"({"id":1,"title":"a","age":5,"__insert":{"created":"x","age":7}})"), "", nullptr);
  ASSERT_FALSE(r.err) << r.err.Text();
  EXPECT_EQ(r.sql, "INSERT INTO t (id,title) VALUES(1,'a')");
}

TEST_F(DaoWrite, InsertWritesValuesAndFixedMembers) {
  auto dao = Dao();
  dao->IngoreInsertFields = "age";
  std::vector<int> kinds;
  dao->AfterUpdateFunc = [&kinds](DAOHelper&, const wrapper::SuperValue&, int kind, int64_t rows,
                                  const std::string&, const utils::Error& err) {
    EXPECT_FALSE(err);
    EXPECT_EQ(rows, 1);
    kinds.push_back(kind);
  };
  // A nested object is written as its JSON text; "__insert" adds created (with "$now$" the
  // current time) although "__insert" is no column, but its non-column member is dropped.
  auto r = dao->Insert(Json(R"({"id":1,"title":"O'B","age":5,"info":{"k":[1]},
                               "__insert":{"created":"$now$","bogus) VALUES(1);--":1}})"),
                       "", nullptr);
  ASSERT_FALSE(r.err) << r.err.Text();
  EXPECT_EQ(r.count, 1);
  EXPECT_EQ(r.sql.rfind("INSERT INTO t (id,title,info,created) VALUES(1,'O''B','{", 0), 0u) << r.sql;
  EXPECT_EQ(kinds, std::vector<int>{PrjDBUtils::kDAOInsert});
  const std::string row = Rows("select id, title, age, created from t");
  EXPECT_EQ(row.substr(0, 11), "1|O'B|NULL|") << row;
  EXPECT_EQ(row.size(), 11u + 19u) << row;  // YYYY-MM-DD hh:mm:ss
  EXPECT_EQ(Json(Rows("select info from t")).ValueByName("k").Length(), 1);
}

// A JSON number reaches the table as the decimal text it arrived in, never rounded through a
// double; one its column cannot hold is refused, naming the column, and nothing is written.
TEST_F(DaoWrite, NumbersArriveAsTheirDecimalText) {
  Exec("CREATE TABLE n (id INTEGER PRIMARY KEY, txt TEXT, anyv, r REAL, d DECIMAL(65,30))");
  auto dao = Dao("n", "id");
  auto r = dao->Insert(Json(R"({"id":1,"txt":1.000000000000000000000000000001,"anyv":-9223372036854775809,
                               "r":0.30000000000000004,"d":1.5})"),
                       "", nullptr);
  ASSERT_FALSE(r.err) << r.err.Text();
  EXPECT_EQ(Rows("select txt, anyv, typeof(anyv), r = 0.30000000000000004, d from n"),
            "1.000000000000000000000000000001|-9223372036854775809|text|1|1.5");
  const struct {
    const char* rec;
    const char* column;
  } refused[] = {
      {R"({"id":99999999999999999999999999,"txt":"x"})", "id"},
      {R"({"id":2,"d":1.000000000000000000000000000001})", "d"},
      {R"({"id":2,"r":1e-400})", "r"},
      {R"({"id":2,"r":1e400})", "r"},
  };
  for (const auto& c : refused) {
    auto w = dao->InsertOrUpdate(Json(c.rec), "", "", nullptr, nullptr);
    EXPECT_NE(w.err.Text().find(std::string("[") + c.column + "]"), std::string::npos) << c.rec << ": " << w.err.Text();
  }
  // A key beyond 64 bits matches no row by rounding.
  auto del = dao->Delete(Json(R"({"id":1.0000000000000000000001})"), "id", nullptr);
  EXPECT_TRUE(del.err) << del.sql;
  EXPECT_EQ(Rows("select count(*) from n"), "1");
}

TEST_F(DaoWrite, WritesRefuseMissingTableDataKeysAndConditions) {
  struct Case {
    const char* name;
    std::function<PrjDBUtils::SqlOutcome(DAOHelper&)> run;
    const char* want;
  };
  const wrapper::SuperValue noKey = Json(R"({"title":"a"})");
  const std::vector<Case> cases = {
      {"insert no table",
       [](DAOHelper& d) {
         d.Updatetable.clear();
         return d.Insert(Json(R"({"id":1})"), "", nullptr);
       },
       "请指定更新表名"},
      {"update no table",
       [](DAOHelper& d) {
         d.Updatetable.clear();
         return d.UpdateEx(Json(R"({"id":1})"), "", nullptr, nullptr);
       },
       "请指定更新表名"},
      {"insert empty", [](DAOHelper& d) { return d.Insert(Json("{}"), "", nullptr); }, "请指定更新的数据"},
      {"upsert no key", [&](DAOHelper& d) { return d.InsertOrUpdate(noKey, "", "", nullptr, nullptr); },
       "需要指定更新主键的值"},
      {"delete no key", [&](DAOHelper& d) { return d.Delete(noKey, "id", nullptr); }, "没有指定删除条件"},
  };
  for (const Case& c : cases) {
    auto dao = Dao();
    auto r = c.run(*dao);
    EXPECT_EQ(r.err.Text(), c.want) << c.name;
    EXPECT_EQ(r.count == 0 || r.count == -1, true) << c.name;
  }
  EXPECT_EQ(Rows("select count(*) from t"), "0");
  // Nothing to insert opens no handle at all.
  auto dao = Dao();
  dao->Insert(Json("{}"), "", nullptr);
  EXPECT_EQ(dao->DBConn, nullptr);
}

TEST_F(DaoWrite, UpsertUpdatesOrInsertsAndDeleteRemoves) {
  auto dao = Dao();
  std::vector<int> kinds;
  dao->AfterUpdateFunc = [&kinds](DAOHelper&, const wrapper::SuperValue&, int kind, int64_t,
                                  const std::string&, const utils::Error&) { kinds.push_back(kind); };
  ASSERT_FALSE(dao->InsertOrUpdate(Json(R"({"id":1,"title":"a","age":3})"), "", "", nullptr, nullptr).err);
  // The update-ignore argument keeps age unchanged on update; "__update" sets created.
  auto r = dao->InsertOrUpdate(Json(R"({"id":1,"title":"b","age":9,"__update":{"created":"x"}})"), "age", "",
                               nullptr, nullptr);
  ASSERT_FALSE(r.err) << r.err.Text();
  EXPECT_EQ(r.sql, "UPDATE t SET title='b',created='x' WHERE id=1");
  EXPECT_EQ(Rows("select id, title, age, created from t"), "1|b|3|x");

  // The build hook of InsertOrUpdateEx hears which statement is being built.
  std::vector<int> built;
  r = dao->InsertOrUpdateEx(Json(R"({"id":2,"title":"c"})"),
                            [&built](DAOHelper::Conn&, int kind, DAOHelper::Builder& b) {
                              built.push_back(kind);
                              b.SetValue("age", int64_t{4});
                              return true;
                            });
  ASSERT_FALSE(r.err) << r.err.Text();
  EXPECT_EQ(built, std::vector<int>{PrjDBUtils::kDAOInsert});
  EXPECT_EQ(Rows("select id, title, age from t where id=2"), "2|c|4");

  r = dao->Delete(Json(R"({"id":1,"title":"ignored by the key list"})"), "id", nullptr);
  ASSERT_FALSE(r.err) << r.err.Text();
  EXPECT_EQ(r.count, 1);
  EXPECT_EQ(r.sql, "DELETE FROM t  WHERE id=1");
  EXPECT_EQ(kinds, (std::vector<int>{2, 1, 2, 3}));
  EXPECT_EQ(Rows("select id from t"), "2");
}

TEST_F(DaoWrite, ChecksThatAnswerFalseWriteNothing) {
  auto dao = Dao();
  auto r = dao->InsertEx(
      Json(R"({"id":1})"), "", [](DAOHelper::Conn&) { return false; }, nullptr);
  EXPECT_FALSE(r.err);
  EXPECT_EQ(r.count, 0);
  EXPECT_EQ(r.sql, "");
  r = dao->UpdateEx(Json(R"({"id":1,"title":"a"})"), "", nullptr,
                    [](DAOHelper::Conn&, DAOHelper::Builder&) { return false; });
  EXPECT_FALSE(r.err);
  EXPECT_EQ(r.sql, "");
  EXPECT_EQ(Rows("select count(*) from t"), "0");
}

TEST_F(DaoWrite, UnreadableColumnsStopTheWrite) {
  // Without the table's columns no member name is trusted into the statement.
  auto dao = Dao("missing");
  auto r = dao->Insert(Json(R"({"id":1})"), "", nullptr);
  ASSERT_TRUE(r.err);
  EXPECT_EQ(r.count, -1);
  EXPECT_EQ(r.sql, "select * from missing where 1=0");
}

TEST_F(DaoWrite, ColumnCacheFollowsTheTable) {
  Exec("CREATE TABLE u (id INTEGER, other TEXT)");
  auto dao = Dao();
  ASSERT_FALSE(dao->Insert(Json(R"({"id":1,"title":"a","other":"x"})"), "", nullptr).err);
  dao->Updatetable = "u";
  auto r = dao->Insert(Json(R"({"id":1,"title":"a","other":"x"})"), "", nullptr);
  ASSERT_FALSE(r.err) << r.err.Text();
  EXPECT_EQ(r.sql, "INSERT INTO u (id,other) VALUES(1,'x')");
}

TEST_F(DaoWrite, HandleLivesUntilCloseAndReopens) {
  // The handle holds one token of the handle limit from its first action until Close.
  dbtest::HandleLimitScope scope(1);
  auto dao = Dao();
  const utils::BlockCounterRef limit = dbutils::GetDBConnBlock(dao->datasourceid);
  EXPECT_EQ(limit->UseCnt(), 0);
  ASSERT_FALSE(dao->Insert(Json(R"({"id":1})"), "", nullptr).err);
  const auto first = dao->DBConn;
  ASSERT_NE(first, nullptr);
  ASSERT_FALSE(dao->Insert(Json(R"({"id":2})"), "", nullptr).err);
  EXPECT_EQ(dao->DBConn, first);
  EXPECT_EQ(limit->UseCnt(), 1);
  EXPECT_FALSE(dao->Close());
  EXPECT_EQ(dao->DBConn, nullptr);
  EXPECT_EQ(limit->UseCnt(), 0);
  EXPECT_FALSE(dao->Close());  // no handle: nothing to do
  ASSERT_FALSE(dao->Insert(Json(R"({"id":3})"), "", nullptr).err);
  EXPECT_NE(dao->DBConn, nullptr);
  EXPECT_NE(dao->DBConn, first);
  EXPECT_EQ(limit->UseCnt(), 1);
  dao.reset();  // a mapper that goes away closes its handle
  EXPECT_EQ(limit->UseCnt(), 0);
}

TEST_F(DaoWrite, CloseReportsACommitThatFailed) {
  Exec("CREATE TABLE parent (id INTEGER PRIMARY KEY)");
  Exec("CREATE TABLE child (id INTEGER, pid INTEGER REFERENCES parent(id) DEFERRABLE INITIALLY DEFERRED)");
  auto dao = Dao("child");
  ASSERT_FALSE(dao->ExecSQL("PRAGMA foreign_keys=ON").err);
  ASSERT_FALSE(dao->DBConn->BeginTrans());
  // The missing parent is noticed only by COMMIT.
  ASSERT_FALSE(dao->Insert(Json(R"({"id":1,"pid":9})"), "", nullptr).err);
  EXPECT_NE(dao->Close().Text(), "");
  EXPECT_EQ(Rows("select count(*) from child"), "0");
}

// A record is refused before any SQL when a value does not fit its column's type exactly or
// when no column is left to write; every write of the mapper goes through the same check.
TEST_F(DaoWrite, RecordsTheTableCannotTakeAreRefusedBeforeAnySql) {
  Exec("INSERT INTO t (id, title, age) VALUES (0, 'zero', 1), (1, 'one', 2)");
  const std::string before = Rows("select id,title,age from t order by id");
  struct Case {
    std::string what, rec;
    std::function<PrjDBUtils::SqlOutcome(PrjDBUtils::DAOHelper&, const wrapper::SuperValue&)> write;
  } cases[] = {
      {"delete by a text key", R"({"id":"x"})", [](auto& d, auto& r) { return d.Delete(r, "id", nullptr); }},
      {"delete by a number with text", R"({"id":"1abc"})", [](auto& d, auto& r) { return d.Delete(r, "id", nullptr); }},
      {"update by a huge key", R"({"id":99999999999999999999999999,"title":"x"})",
       [](auto& d, auto& r) { return d.UpdateEx(r, "", nullptr, nullptr); }},
      {"upsert of a fraction key", R"({"id":1.5,"title":"x"})",
       [](auto& d, auto& r) { return d.InsertOrUpdate(r, "", "", nullptr, nullptr); }},
      {"insert of a text age", R"({"id":5,"age":"old"})", [](auto& d, auto& r) { return d.InsertEx(r, "", nullptr, nullptr); }},
      {"fixed member that does not fit", R"({"id":1,"title":"x","__update":{"age":"x"}})",
       [](auto& d, auto& r) { return d.UpdateEx(r, "", nullptr, nullptr); }},
      {"insert of no known column", R"({"nonexistent":5})", [](auto& d, auto& r) { return d.InsertEx(r, "", nullptr, nullptr); }},
      {"upsert inserting no column", R"({"id":7,"nonexistent":5})",
       [](auto& d, auto& r) {
         d.IngoreInsertFields = "ID";
         return d.InsertOrUpdate(r, "", "", nullptr, nullptr);
       }},
      {"update with nothing to set", R"({"id":1,"nonexistent":5})",
       [](auto& d, auto& r) { return d.UpdateEx(r, "", nullptr, nullptr); }},
      {"batch element of no column", R"({"list":[{"id":8,"title":"ok","__uptype":2},{"nothing":1,"__uptype":2}]})",
       [](auto& d, auto& r) {
         d.DBConn.reset();
         EXPECT_FALSE(d.PrepareDBConn());
         EXPECT_FALSE(d.DBConn->BeginTrans());
         auto out = d.BatchUpdateEx(r, "", 0, nullptr);
         d.DBConn->RollBack();
         return out;
       }},
  };
  for (const Case& c : cases) {
    auto dao = Dao();
    const PrjDBUtils::SqlOutcome r = c.write(*dao, daotest::Json(c.rec));
    EXPECT_TRUE(r.err) << c.what;
    EXPECT_TRUE(r.refused) << c.what << ": " << r.err.Text();
    dao->Close();
    EXPECT_EQ(Rows("select id,title,age from t order by id"), before) << c.what;
  }
  // Values that fit exactly are written: integral numbers and digit texts for INTEGER columns.
  auto dao = Dao();
  auto r = dao->UpdateEx(daotest::Json(R"({"id":"1","age":"42"})"), "", nullptr, nullptr);
  EXPECT_FALSE(r.err) << r.err.Text();
  EXPECT_EQ(r.count, 1);
  dao->Close();
  EXPECT_EQ(Rows("select age from t where id=1"), "42");
}

}  // namespace
