#include "dbservice/qry/qry_statements.h"

#include <gtest/gtest.h>

#include "dbservice/dbsvc_test_support.h"

namespace PrjHttpServ {
namespace {

using dbsvctest::Json;

TEST(QryWindowTest, WindowCountAndPages) {
  struct Case {
    QryWindow w;
    std::string limit;
    bool count;
  } cases[] = {
      {{.page = 3, .pagesize = 10}, " LIMIT 20, 10 ", true},
      {{.page = 3, .posi = 0, .num = 5}, " LIMIT 0, 5 ", true},
      {{}, "", false},
      {{.page = 2, .reqcnt = 0}, " LIMIT 20, 20 ", false},
      {{.posi = 4, .num = 0}, "", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.w.LimitText().Display(), c.limit);
    EXPECT_EQ(c.w.CountDue(false), c.count);
    EXPECT_FALSE(c.w.CountDue(true));
  }
  EXPECT_EQ((QryWindow{.posi = 4, .num = 0}).PageMarkerText().Display(), " LIMIT 4, 0 ");
  EXPECT_EQ(QryWindow{}.PageMarkerText().Display(), "");
  EXPECT_EQ((QryWindow{.pagesize = 20}).AllPage(45), 3.0);
  EXPECT_EQ((QryWindow{.pagesize = 20}).AllPage(40), 2.0);
  EXPECT_EQ((QryWindow{.pagesize = 0}).AllPage(40), 0.0);
}

QryStatements Build(std::string_view block, std::string_view args, QryWindow window = {},
                    std::string order = {}) {
  QryRequest req;
  req.block = Json(block);
  req.args = Json(args);
  req.window = window;
  req.order = std::move(order);
  return BuildQryStatements(req);
}

TEST(QryStatementsTest, Type0ConditionsJoinByWhereFlag) {
  const std::string rules =
      R"j("args":{"__fixed":["state=1"],"where":{"name":"name=$name$","kind":{"value":"kind in ($kind$)"}}})j";
  auto s = Build(R"({"sql":"select $fields$ from t WhErE a=1","fields":"id,name",)" + rules + "}",
                 R"({"name":"O'Brien","kind":"","x":"y"})", {.page = 1, .pagesize = 10});
  EXPECT_EQ(s.rows_sql.Display(), "select id,name from t WhErE a=1 AND state=1 AND name='O''Brien' LIMIT 0, 10 ");
  EXPECT_EQ(s.count_sql.Display(), "select count(1) from t WhErE a=1 AND state=1 AND name='O''Brien'");

  s = Build(R"({"sql":"select * from t_where","whereflag":0,"orderby":"id desc",)" + rules + "}",
            R"({"kind":"3"})", {}, "name asc");
  EXPECT_EQ(s.rows_sql.Display(), "select * from t_where WHERE state=1 AND kind in (3) ORDER BY name asc");
  EXPECT_EQ(s.count_sql.Display(), "");

  // Arguments that are all empty add nothing; "__fixed" applies without arguments too; a
  // request order that is not a plain column list falls back to the block's.
  s = Build(R"({"sql":"select * from t","orderby":"id desc",)" + rules + "}", "{}", {}, "id; drop table t");
  EXPECT_EQ(s.rows_sql.Display(), "select * from t WHERE state=1 ORDER BY id desc");
}

TEST(QryStatementsTest, Type0ConfMarkersAndMust) {
  auto s = Build(R"({"sql":"select * from t_log where tb=$tb$ and d='$day$'",
                     "args":{"conf":{"tb":{"type":"repl","must":"true"},"day":{}}}})",
                 R"({"day":"2024-01-01' or '1"})");
  EXPECT_EQ(s.rows_sql.Display(), "select * from t_log where tb='' and d='2024-01-01'' or ''1'");
  EXPECT_EQ(s.err.Text(), "[tb] 必须指定一个值");
}

TEST(QryStatementsTest, Type1FillsArgumentsPageAndOrder) {
  const std::string block =
      R"({"type":1,"sql":"select $fields$ from t where a=$a$ $ORDERBY$ $PAGE$","fields":"id"})";
  auto s = Build(block, R"({"a":"x y"})", {.page = 2, .pagesize = 5}, "id");
  EXPECT_EQ(s.rows_sql.Display(), "select id from t where a='x y' id  LIMIT 5, 5 ");
  EXPECT_EQ(s.count_sql.Display(), "select count(1) from t where a='x y'  ");
}

TEST(QryStatementsTest, Type2ConditionsOnlyInCondiMarker) {
  const std::string block =
      R"({"type":2,"sql":"select * from t where 1=1 $CONDI$ $ORDERBY$ $PAGE$ -- it's a's","args":{"a":"a=$a$"}})";
  auto s = Build(block, R"({"a":"5"})", {.posi = 0, .num = 3}, "id");
  EXPECT_EQ(s.rows_sql.Display(), "select * from t where 1=1  AND a=5 ORDER BY id  LIMIT 0, 3  -- it's a's\n");
  s = Build(block, R"({"b":"5"})");
  EXPECT_EQ(s.rows_sql.Display(), "select * from t where 1=1    -- it's a's\n");
  s = Build(R"({"type":2,"sql":"select * from t where 1=1 $CONDI$ $PAGE$"})", R"({"a":"5"})", {.page = 1});
  EXPECT_EQ(s.rows_sql.Display(), "select * from t where 1=1   LIMIT 0, 20 ");
  EXPECT_EQ(s.count_sql.Display(), "select * from t where 1=1  ");
}

// A structural marker inside a literal is refused, never filled with conditions; clauses the
// engine appends after a trailing comment stand in code.
TEST(QryStatementsTest, StructuralMarkersStandInCode) {
  auto s = Build(R"({"type":2,"sql":"select id,a from k where concat(a,'') like '%$CONDI$%'",
                     "args":{"where":{"a":"a=$a$"}}})",
                 R"({"a":"' or 1=1 -- "})");
  EXPECT_EQ(s.err.Text(), "标记[$CONDI$]只能写在SQL代码中");

  s = Build(R"({"sql":"select * from t -- all of it","args":{"where":{"a":"a=$a$"}}})", R"({"a":"x"})",
            {.page = 1, .pagesize = 5}, "id");
  EXPECT_FALSE(s.err) << s.err.Text();
  EXPECT_EQ(s.rows_sql.Display(), "select * from t -- all of it\n WHERE a='x' ORDER BY id LIMIT 0, 5 ");
  EXPECT_EQ(s.count_sql.Display(), "select * from t -- all of it\n WHERE a='x'");

  s = Build(R"({"sql":"select * from t # it's all","args":{"where":{"a":"a=$a$"}}})", R"({"a":"x"})");
  EXPECT_EQ(s.rows_sql.Display(), "select * from t # it's all\n WHERE a='x'");

  s = Build(R"({"sql":"select $fields$ from t","fields":"a, 'it''s' as b"})", "{}");
  EXPECT_EQ(s.rows_sql.Display(), "select a, 'it''s' as b from t");
  s = Build(R"({"sql":"select $fields$ from t","fields":"a, 'b"})", "{}");
  EXPECT_EQ(s.err.Text(), "SQL模板在引号或注释中结束");
}

TEST(QryStatementsTest, CurrentEngineFillsRemainingMarkersAndTakesHookValues) {
  QryRequest req;
  req.block =
      Json(R"({"sql":"select * from t where u=$user$ and n<>$unknown$","args":{"where":{"k":"k=$k$"}}})");
  req.args = Json(R"({"other":"1"})");
  req.current_engine = true;
  req.request_get = [](std::string_view name) -> std::optional<utils::Variant> {
    if (name == "user") return utils::Variant("bob");
    if (name == "k") return utils::Variant(int64_t{9});
    return std::nullopt;
  };
  EXPECT_EQ(BuildQryStatements(req).rows_sql.Display(), "select * from t where u='bob' and n<> AND k=9");
}

}  // namespace
}  // namespace PrjHttpServ
