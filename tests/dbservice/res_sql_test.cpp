#include "dbservice/res_sql.h"

#include <gtest/gtest.h>

#include "dbservice/dbsvc_test_support.h"
#include "dbservice/res_param_fill.h"
#include "dbservice/res_request_rules.h"

namespace PrjHttpServ {
namespace {

using dbsvctest::Json;

// Whether text has the shape: '9' stands for a digit, 'K' for one of 0-9 and A-Z, '8' for a
// digit other than 4; every other character for itself.
bool HasShape(std::string_view text, std::string_view shape) {
  if (text.size() != shape.size()) return false;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    const bool digit = c >= '0' && c <= '9';
    switch (shape[i]) {
      case '9':
        if (!digit) return false;
        break;
      case 'K':
        if (!digit && !(c >= 'A' && c <= 'Z')) return false;
        break;
      case '8':
        if (!digit || c == '4') return false;
        break;
      default:
        if (c != shape[i]) return false;
    }
  }
  return true;
}

std::string Filled(std::string_view templ, std::string_view name, std::string_view value) {
  ResSql sql(templ);
  sql.FillParam(name, value);
  return sql.Text();
}

TEST(ResSqlTest, ValuesEnterAsLiteralsOrPlainNumbers) {
  struct Case {
    std::string_view templ, value, want;
  } cases[] = {
      {"where a=$v$", "5", "where a=5"},
      {"where a=$v$", "-2.5", "where a=-2.5"},
      {"where a=$v$", "1 or 1=1", "where a='1 or 1=1'"},
      {"where a=$v$", "5)", "where a='5)'"},
      {"where a=$v$", "1e3", "where a='1e3'"},
      {"where a=$v$", "", "where a=''"},
      {"where a='$v$'", "O'Brien", "where a='O''Brien'"},
      {"where a='x$v$y' and b=$v$", "it's", "where a='xit''sy' and b='it''s'"},
      {"where a like '%$v$%'", "a\\' or 1=1 -- ", "where a like '%a\\\\'' or 1=1 -- %'"},
      {"where a=$v$ and b='$v$'", "5", "where a=5 and b='5'"},
  };
  for (const auto& c : cases) EXPECT_EQ(Filled(c.templ, "v", c.value), c.want) << c.templ;
}

TEST(ResSqlTest, InsertedTextIsNeverSearchedAgain) {
  ResSql sql("select * from t where a=$a$ and b=$b$");
  sql.FillParam("a", "$b$");
  sql.FillParam("b", "2");
  EXPECT_EQ(sql.Text(), "select * from t where a='$b$' and b=2");
  checkProcessVar(sql, nullptr);
  EXPECT_EQ(sql.Text(), "select * from t where a='$b$' and b=2");

  ResSql page("select 1 $PAGE$ $x$");
  page.ReplaceMarker("$PAGE$", ResSql::Inserted("$x$"));
  checkProcessVar(page, [](std::string_view) { return utils::Variant("v"); });
  EXPECT_EQ(page.Text(), "select 1 $x$ 'v'");
}

TEST(ResSqlTest, RemainingMarkersFromGetterBuiltinsOrRemoved) {
  ResSql sql("insert into t values($NOW$,'$Date$',$known$,$unknown$,$known$)");
  int asked = 0;
  checkProcessVar(sql, [&](std::string_view name) -> std::optional<utils::Variant> {
    if (name != "known") return std::nullopt;
    ++asked;
    return int64_t{42};
  });
  EXPECT_EQ(asked, 1);
  EXPECT_TRUE(HasShape(sql.Text(), "insert into t values('9999-99-99 99:99:99','9999-99-99',42,,42)"))
      << sql.Text();

  ResSql keys("$newid$ $rand_8_key$ $RANDNUM_4$");
  checkProcessVar(keys, nullptr);
  EXPECT_TRUE(HasShape(keys.Text(), "'" + std::string(24, 'K') + "' '" + std::string(8, 'K') + "' 8888"))
      << keys.Text();
}

TEST(ResSqlTest, LoneOrAdjacentDollarEndsThePass) {
  ResSql lone("select 5$ from t where a=1");
  checkProcessVar(lone, nullptr);
  EXPECT_EQ(lone.Text(), "select 5$ from t where a=1");

  ResSql adjacent("select $x$, '$$' , $now$");
  checkProcessVar(adjacent, [](std::string_view) { return utils::Variant("v"); });
  EXPECT_EQ(adjacent.Text(), "select 'v', '$$' , $now$");
}

TEST(ResSqlTest, BlockStatementFromArgumentObjectOrArray) {
  auto res =
      Json(R"({"$exec":"update t set a=$n$ where id=$id$","step2":{"sql":"delete from t where id=$id$"},
                     "num":12})");
  EXPECT_EQ(
      GetDBResSQLEx(res, "$exec", Json(R"([{"id":"n","val":"x"},{"val":"skipped"},{"id":"id","val":3}])")),
      "update t set a='x' where id=3");
  EXPECT_EQ(GetDBResSQLEx(res, "$exec", Json(R"({"n":{"val":"y"},"id":{"other":1}})")),
            "update t set a='y' where id=''");
  EXPECT_EQ(GetDBResSQLEx(res, "step2", Json(R"({"id":"7"})")), "delete from t where id=7");
  EXPECT_EQ(GetDBResSQLEx(res, "step2", Json("{}")), "delete from t where id=$id$");
  EXPECT_EQ(GetDBResSQLEx(res, "num", wrapper::SuperValue()), "12");
  EXPECT_EQ(GetDBResSQLEx(res, "missing", Json(R"({"id":"7"})")), "");
  EXPECT_EQ(GetDBResSQLEx(wrapper::SuperValue(), "$exec", Json(R"({"id":"7"})")), "");
}

TEST(ResSqlTest, RequestNamesAdmittedOnlyInPlainForms) {
  struct Case {
    std::string_view text;
    bool order, table;
  } cases[] = {
      {"id", true, true},
      {"t.id DESC, name asc", true, false},
      {"a.b", true, true},
      {"a.b.c", false, false},
      {"id;drop table t", false, false},
      {"id desc limit 1", false, false},
      {"(select 1)", false, false},
      {"", false, false},
      {"id,", false, false},
      {"my-table", false, true},
      {"id descx", false, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(IsAdmittedOrderBy(c.text), c.order) << c.text;
    EXPECT_EQ(IsAdmittedTableName(c.text), c.table) << c.text;
  }
  EXPECT_TRUE(IsAdmittedDBName("db_1-x"));
  EXPECT_FALSE(IsAdmittedDBName("db.x"));
  EXPECT_FALSE(IsAdmittedDBName("db`x"));
}

}  // namespace
}  // namespace PrjHttpServ
