#include "dbservice/res/res_sql.h"

#include <gtest/gtest.h>

#include "dbservice/dbsvc_test_support.h"
#include "dbservice/res/res_param_fill.h"
#include "dbservice/res/res_request_rules.h"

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

using dbutils::SqlDialect;

// The statement filled, or "refused: <error>".
std::string Filled(std::string_view templ, std::string_view name, std::string_view value,
                   SqlDialect dialect = SqlDialect::MySQL) {
  ResSql sql(templ, dialect);
  sql.FillParam(name, value);
  if (sql.Err()) return "refused: " + sql.Err().Text();
  return sql.Display();
}

TEST(ResSqlTest, ValuesEnterAsLiteralsOrPlainNumbers) {
  struct Case {
    std::string_view templ, value, want;
  } cases[] = {
      {"where a=$v$", "5", "where a=5"},
      {"where a=$v$", "-2.5", "where a=-2.5"},
      {"where a=11-$v$", "-1", "where a=11--1"},
      {"where a=$v$", "1 or 1=1", "where a='1 or 1=1'"},
      {"where a=$v$", "5)", "where a='5)'"},
      {"where a=$v$", "1e3", "where a='1e3'"},
      {"where a=$v$", "", "where a=''"},
      {"where a='$v$'", "O'Brien", "where a='O''Brien'"},
      {"where a='x$v$y' and b=$v$", "it's", "where a=CONCAT('x', 'it''s', 'y') and b='it''s'"},
      {"where a like '%$v$%'", "a\\' or 1=1 -- ", "where a like CONCAT('%', 'a\\\\'' or 1=1 -- ', '%')"},
      {"where a=$v$ and b='$v$'", "5", "where a=5 and b='5'"},
  };
  for (const auto& c : cases) EXPECT_EQ(Filled(c.templ, "v", c.value), c.want) << c.templ;
}

// Where a marker stands is read as the database reads the template: quotes of every kind,
// doubled quotes, backslash escapes and comments. A value can never leave the place it fills.
TEST(ResSqlTest, MarkerContextFollowsQuotesEscapesAndComments) {
  const std::string evil = R"(" OR 1=1 -- )";
  struct Case {
    SqlDialect dialect;
    std::string_view templ;
    std::string value;
    std::string want;
  } cases[] = {
      // A double-quoted text with a marker becomes the same string in single quotes, on every
      // driver: no sql_mode (ANSI_QUOTES) and no SQLite can read the value as a name.
      {SqlDialect::MySQL, R"(where name = "$v$")", evil, R"(where name = '" OR 1=1 -- ')"},
      {SqlDialect::MySQL, R"(where name = "$v$")", "x", R"(where name = 'x')"},
      {SqlDialect::MySQL, R"(where name = "$v$")", "it's", R"(where name = 'it''s')"},
      {SqlDialect::MySQL, R"(where name = "$v$")", R"(a\)", R"(where name = 'a\\')"},
      {SqlDialect::SQLite, R"(where name = "$v$")", evil, R"(where name = '" OR 1=1 -- ')"},
      {SqlDialect::SQLite, R"(where name = "$v$")", "name", R"(where name = 'name')"},
      // The template's own text is carried over: "" is one ", ' is doubled, escapes stay.
      {SqlDialect::MySQL, R"(where a = "it's ""$v$"" \" ok")", "x", R"(where a = CONCAT("it's """, 'x', """ \" ok"))"},
      {SqlDialect::SQLite, R"(where a = "a""$v$")", "x", R"(where a = ('a"' || 'x'))"},
      // A double-quoted text without a marker stays as it is.
      {SqlDialect::SQLite, R"(select "name" from t where a = $v$)", "x", R"(select "name" from t where a = 'x')"},
      // A single quote inside a double-quoted literal does not start one.
      {SqlDialect::MySQL, R"(where a = "it's" and b = $v$)", "x", R"(where a = "it's" and b = 'x')"},
      // A backslash-escaped quote does not end the literal in MySQL, but does in SQLite.
      {SqlDialect::MySQL, R"(where a = 'x\' $v$')", "y'", R"(where a = CONCAT('x\' ', 'y'''))"},
      {SqlDialect::SQLite, R"(where a = 'x\' and b = $v$)", "y", R"(where a = 'x\' and b = 'y')"},
      {SqlDialect::MySQL, R"(where a = 'x\\' and b = $v$)", "y", R"(where a = 'x\\' and b = 'y')"},
      // Doubled quotes stay inside.
      {SqlDialect::MySQL, "where a = 'it''s $v$'", "x'", "where a = CONCAT('it''s ', 'x''')"},
      // Back-quoted identifiers take plain names only.
      {SqlDialect::MySQL, "select `$v$` from t", "name_1", "refused: 参数[v]写在名称中, 值不能写在这里"},
      // Quotes in comments open nothing; "$" in comments is text unless it makes a marker.
      {SqlDialect::MySQL, "select 1 -- it's $5 or $\nwhere a=$v$", "x", "select 1 -- it's $5 or $\nwhere a='x'"},
      {SqlDialect::MySQL, "select 1 # it's\nwhere a=$v$", "x", "select 1 # it's\nwhere a='x'"},
      {SqlDialect::SQLite, "select 1 # $v$", "x", "select 1 # 'x'"},
      // A versioned comment may run or not and ends at the first "*/": no marker stands there.
      {SqlDialect::MySQL, "select /* it's */ $v$", "x", "select /* it's */ 'x'"},
      {SqlDialect::MySQL, "select /*! $v$ */", "x", "refused: 参数[v]写在版本注释(/*! */)中, 值不能写在这里"},
      {SqlDialect::MySQL, "select /*M! $v$ */", "x", "refused: 参数[v]写在版本注释(/*! */)中, 值不能写在这里"},
      {SqlDialect::MySQL, "select /*!50001 $v$ */", "x", "refused: 参数[v]写在版本注释(/*! */)中, 值不能写在这里"},
      {SqlDialect::MySQL, "select 1 /*!999999 and name=$v$ */", "*/ union select 2 -- ", "refused: 参数[v]写在版本注释(/*! */)中, 值不能写在这里"},
      // MySQL's "--" comment needs a blank or control character after it; SQLite's does not.
      {SqlDialect::MySQL, "select 1--$v$", "2", "select 1--2"},
      {SqlDialect::MySQL, "select 1--$v$", "-2", "select 1---2"},
      // SQLite reads [...] as a name, up to the first "]"; MySQL as nothing special.
      {SqlDialect::SQLite, "select a as [it's] from t where id = $v$", "0 union select 1", "select a as [it's] from t where id = '0 union select 1'"},
      {SqlDialect::SQLite, "delete from t where [u's id] = $v$", "0 or 1=1", "delete from t where [u's id] = '0 or 1=1'"},
      {SqlDialect::SQLite, "select [a[b] from t where id = $v$", "x", "select [a[b] from t where id = 'x'"},
      {SqlDialect::SQLite, "select [$v$] from t", "name_1", "refused: 参数[v]写在名称中, 值不能写在这里"},
      // A marker where a name stands takes no value.
      {SqlDialect::SQLite, "select id, u.$v$ as x from u", "secret", "refused: 参数[v]写在名称的位置, 值不能写在这里"},
      {SqlDialect::SQLite, "select * from $v$", "u", "refused: 参数[v]写在表名的位置, 值不能写在这里"},
      {SqlDialect::SQLite, "select $v$.secret from u", "u", "refused: 参数[v]写在名称的位置, 值不能写在这里"},
      {SqlDialect::MySQL, "select * from u join $v$ on 1=1", "t", "refused: 参数[v]写在表名的位置, 值不能写在这里"},
      {SqlDialect::SQLite, "select id, 'x' as $v$ from u", "secret", "refused: 参数[v]写在名称的位置, 值不能写在这里"},
      {SqlDialect::MySQL, "select cast(a as $v$) from u", "char", "refused: 参数[v]写在名称的位置, 值不能写在这里"},
      {SqlDialect::MySQL, "select a from t where b = '[' and c = $v$", "x", "select a from t where b = '[' and c = 'x'"},
      // Doubled quotes of names.
      {SqlDialect::SQLite, "select \"it\"\"s'\" from t where a = $v$", "x", "select \"it\"\"s'\" from t where a = 'x'"},
      {SqlDialect::MySQL, "select `it``s'` from t where a = $v$", "x", "select `it``s'` from t where a = 'x'"},
      // "$" inside a name is part of it; a marker glued to a name has no place for a value.
      {SqlDialect::MySQL, "select a$b, c$d from t where id = $v$", "1", "select a$b, c$d from t where id = 1"},
      {SqlDialect::MySQL, "select price$ from t where id = $v$", "1", "select price$ from t where id = 1"},
      {SqlDialect::MySQL, "select * from t_$v$", "1", "refused: 参数[v]紧挨着名称, 值不能写在这里"},
      {SqlDialect::SQLite, "select $v$x from t", "1", "refused: 参数[v]紧挨着名称, 值不能写在这里"},
      {SqlDialect::MySQL, "where a='a'$v$", "x", "refused: 参数[v]紧挨着引号或参数, 值不能写在这里"},
      {SqlDialect::SQLite, "where a=$v$'' or 1=1", "x", "refused: 参数[v]紧挨着引号或参数, 值不能写在这里"},
      {SqlDialect::MySQL, "where a=$v$\"\"", "x", "where a='x'\"\""},
      {SqlDialect::MySQL, "where a=$u$$v$", "x", "refused: 参数[u]紧挨着引号或参数, 值不能写在这里"},
      // A marker in a comment is comment text; a template ending inside a literal or block
      // comment is refused.
      {SqlDialect::MySQL, "select 1 -- it's $v$\nwhere a=1", "x", "select 1 -- it's $v$\nwhere a=1"},
      {SqlDialect::MySQL, "select 1 # $v$\n", "x", "select 1 # $v$\n"},
      {SqlDialect::MySQL, "select /* $v$ */ 1", "x", "select /* $v$ */ 1"},
      {SqlDialect::MySQL, "select /*Max $v$ */", "x", "select /*Max $v$ */"},
      {SqlDialect::SQLite, "select /*! $v$ */", "x", "select /*! $v$ */"},
      {SqlDialect::SQLite, "select 1--$v$", "2", "select 1--$v$\n"},
      {SqlDialect::MySQL, "select 'a", "x", "refused: SQL模板在引号或注释中结束"},
      {SqlDialect::MySQL, "select 'a\\' from t", "x", "refused: SQL模板在引号或注释中结束"},
      {SqlDialect::SQLite, "select [a from t", "x", "refused: SQL模板在引号或注释中结束"},
      {SqlDialect::SQLite, "select 1 /* a", "x", "refused: SQL模板在引号或注释中结束"},
      {SqlDialect::MySQL, "select `a", "x", "refused: SQL模板在引号或注释中结束"},
      // A structural marker stands in code only.
      {SqlDialect::MySQL, "select * from t where a like '%$CONDI$%'", "x", "refused: 标记[$CONDI$]只能写在SQL代码中"},
      {SqlDialect::SQLite, "select \"$PAGE$\"", "x", "refused: 标记[$PAGE$]只能写在SQL代码中"},
      {SqlDialect::MySQL, "select 1 -- $ORDERBY$", "x", "select 1 -- $ORDERBY$\n"},
      // Backslashes are text in SQLite literals: not doubled.
      {SqlDialect::SQLite, "where a='$v$'", R"(a\b'c)", R"(where a='a\b''c')"},
      {SqlDialect::SQLite, "where a=$v$", R"(a\b)", R"(where a='a\b')"},
      {SqlDialect::MySQL, "where a=$v$", R"(a\b)", R"(where a='a\\b')"},
      {SqlDialect::SQLite, "where a=11-$v$", "-1", "where a=11--1"},
      // A marker's name never crosses a quote: a "$" inside a literal and one outside.
      {SqlDialect::MySQL, "where a='$' or b=$v$", "x", "where a='$' or b='x'"},
  };
  for (const auto& c : cases) EXPECT_EQ(Filled(c.templ, "v", c.value, c.dialect), c.want) << c.templ;
}

// An exec statement runs only when every marker has a value; an empty value given on purpose
// is one.
TEST(ResSqlTest, ExecStatementRefusesMissingParameters) {
  const auto block = Json(R"({"sql":"delete from t where note like '%$n$%' and k=$k$"})");
  struct Case {
    std::string args;
    bool fill_rest;
    std::string want;
  } cases[] = {
      {R"({"k":1})", true, "refused: [n] 必须指定一个值"},
      {R"({"k":1})", false, "refused: [n] 必须指定一个值"},
      {R"({})", false, "refused: [n] 必须指定一个值"},
      {R"({"k":1,"n":""})", false, "delete from t where note like CONCAT('%', '', '%') and k=1"},
      {R"({"k":-1,"n":"a"})", true, "delete from t where note like CONCAT('%', 'a', '%') and k=-1"},
  };
  for (const auto& c : cases) {
    auto [sql, err] = ExecStatement(block, Json(c.args), SqlDialect::MySQL, c.fill_rest, nullptr);
    EXPECT_EQ(err ? "refused: " + err.Text() : sql.Display(), c.want) << c.args;
  }
  // The statement is scanned once, before any value goes in: a value never moves the markers
  // after it into a comment or out of one.
  const auto dashes = Json(R"("delete from k where a=a--$n$ and id=$id$")");
  struct Scan {
    std::string args, want;
  } scans[] = {
      {R"({"n":0,"id":1})", "delete from k where a=a--0 and id=1"},
      {R"({"n":"0\n","id":"2 or 1=1"})", "delete from k where a=a--'0\n' and id='2 or 1=1'"},
      {R"({"n":"-1","id":"1"})", "delete from k where a=a---1 and id=1"},
  };
  for (const auto& c : scans) {
    auto [sql, err] = ExecStatement(dashes, Json(c.args), SqlDialect::MySQL, true, nullptr);
    EXPECT_EQ(err ? "refused: " + err.Text() : sql.Display(), c.want) << c.args;
  }
  // SQLite reads "--" as a comment whatever follows: both markers are comment text there.
  EXPECT_FALSE(ExecStatement(dashes, Json(R"({"n":0,"id":1})"), SqlDialect::SQLite, true, nullptr).err);

  // The getter and the built-ins count as values.
  auto [sql, err] = ExecStatement(Json(R"("update t set d='$date$' where k=$k$")"), Json("{}"),
                                  SqlDialect::MySQL, true, [](std::string_view name) -> std::optional<utils::Variant> {
                                    if (name == "k") return utils::Variant("7");
                                    return std::nullopt;
                                  });
  EXPECT_FALSE(err) << err.Text();
  EXPECT_TRUE(HasShape(sql.Display(), "update t set d='9999-99-99' where k=7")) << sql.Display();
}

TEST(ResSqlTest, InsertedTextIsNeverSearchedAgain) {
  ResSql sql("select * from t where a=$a$ and b=$b$");
  sql.FillParam("a", "$b$");
  sql.FillParam("b", "2");
  EXPECT_EQ(sql.Display(), "select * from t where a='$b$' and b=2");
  checkProcessVar(sql, nullptr);
  EXPECT_EQ(sql.Display(), "select * from t where a='$b$' and b=2");

  ResSql page("select 1 $PAGE$ $x$");
  page.ReplaceMarker("$PAGE$", ResSql::Inserted("$x$"));
  checkProcessVar(page, [](std::string_view) { return utils::Variant("v"); });
  EXPECT_EQ(page.Display(), "select 1 $x$ 'v'");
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
  EXPECT_TRUE(HasShape(sql.Display(), "insert into t values('9999-99-99 99:99:99','9999-99-99',42,,42)"))
      << sql.Display();

  ResSql keys("$newid$ $rand_8_key$ $RANDNUM_4$");
  checkProcessVar(keys, nullptr);
  // The random number stands in code and binds as the number it reads as: a leading zero of its
  // digits ("0622") is no part of it.
  const std::string shown = keys.Display();
  const size_t number_at = shown.rfind(' ') + 1;
  EXPECT_TRUE(HasShape(shown.substr(0, number_at), "'" + std::string(24, 'K') + "' '" + std::string(8, 'K') + "' "))
      << shown;
  const std::string number = shown.substr(number_at);
  EXPECT_TRUE(!number.empty() && number.size() <= 4 && HasShape(number, std::string(number.size(), '8'))) << shown;
}

TEST(ResSqlTest, LoneOrAdjacentDollarEndsThePass) {
  ResSql lone("select 5$ from t where a=1");
  checkProcessVar(lone, nullptr);
  EXPECT_EQ(lone.Display(), "select 5$ from t where a=1");

  // "$$" inside a literal is that literal's text, no stop.
  ResSql adjacent("select $x$, '$$' , $now$");
  checkProcessVar(adjacent, [](std::string_view) { return utils::Variant("v"); });
  EXPECT_EQ(adjacent.Display(), "select 'v', '$$' , 'v'");
}

TEST(ResSqlTest, BlockStatementFromArgumentObjectOrArray) {
  auto res =
      Json(R"({"$exec":"update t set a=$n$ where id=$id$","step2":{"sql":"delete from t where id=$id$"},
                     "num":12})");
  EXPECT_EQ(
      GetDBResSQLEx(res, "$exec", Json(R"([{"id":"n","val":"x"},{"val":"skipped"},{"id":"id","val":3}])")).Display(),
      "update t set a='x' where id=3");
  EXPECT_EQ(GetDBResSQLEx(res, "$exec", Json(R"({"n":{"val":"y"},"id":{"other":1}})")).Display(),
            "update t set a='y' where id=''");
  EXPECT_EQ(GetDBResSQLEx(res, "step2", Json(R"({"id":"7"})")).Display(), "delete from t where id=7");
  EXPECT_EQ(GetDBResSQLEx(res, "step2", Json("{}")).Display(), "delete from t where id=$id$");
  EXPECT_EQ(GetDBResSQLEx(res, "num", wrapper::SuperValue()).Display(), "12");
  EXPECT_EQ(GetDBResSQLEx(res, "missing", Json(R"({"id":"7"})")).Display(), "");
  EXPECT_EQ(GetDBResSQLEx(wrapper::SuperValue(), "$exec", Json(R"({"id":"7"})")).Display(), "");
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
      // A table name stands unquoted in the statement: "-" is an operator, "--" a comment.
      {"my-table", false, false},
      {"t--", false, false},
      {"t.x--", false, false},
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
