#include "db/sql_builder.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace dbutils {
namespace {

using utils::Variant;

TEST(SQLBuilder, TypicalChains) {
  SQLBuilder q;
  q.Select().Fields({"id", "name"}).From("t").Where().Equal("kind", 2).OrderBy().Desc("id").Limit(0, 20);
  EXPECT_EQ(q.Bound().Display(), "SELECT id,name FROM t WHERE kind='2' ORDER BY id DESC LIMIT 0, 20 ");
  SQLBuilder u;
  u.Update("t").Set({"a", int64_t{1}, "b", "x"}).Where().Equal("id", int64_t{5});
  EXPECT_EQ(u.Bound().Display(), "UPDATE t SET a=1,b='x' WHERE id=5");
  EXPECT_EQ(u.Len(), u.String().size());
}

TEST(SQLBuilder, ConditionsComposeThroughWhereflag) {
  SQLBuilder b;
  b.CheckWhereAnd().Equal("a", int64_t{1}).CheckWhereAnd().Equal("b", Variant());
  EXPECT_EQ(b.Bound().Display(), " WHERE a=1 AND b IS NULL");
  b.Reset("select * from t where a=1").CheckWhereAnd().Equal("b", int64_t{2});
  EXPECT_EQ(b.Bound().Display(), "select * from t where a=1 AND b=2");
  EXPECT_EQ(b.Reset("select nowhere_col from t").Whereflag, 1);  // the word anywhere counts
  EXPECT_EQ(b.Reset("select 1").Whereflag, 0);
  int called = 0;
  b.CheckWhere([&](SQLBuilder& s) { ++called, s.And(); }).Equal("x", true);
  b.CheckWhere([&](SQLBuilder& s) { ++called, s.And(); }).Equal("y", false);
  EXPECT_EQ(b.Bound().Display(), "select 1 WHERE x=1 AND y=0");
  EXPECT_EQ(called, 1);
  SQLBuilder empty;
  EXPECT_EQ(empty.CheckAnd().Bound().Display(), "");
  EXPECT_EQ(empty.Condi("a").CheckAnd().Bound().Display(), "a AND ");
}

TEST(SQLBuilder, ComparisonFragments) {
  const struct {
    SQLBuilder built;
    std::string text;
  } cases[] = {
      {SQLBuilder().Equal("f", Variant()), "f IS NULL"},
      {SQLBuilder().EqualNull("f"), "f is null"},
      {SQLBuilder().NotEqual("f", Variant()), "f IS NOT NULL"},
      {SQLBuilder().NotEqual("f", "a"), "f<>'a'"},
      {SQLBuilder().IsNullOrEmpty("f"), "(f IS NULL OR f='')"},
      {SQLBuilder().Gt("f", int64_t{1}).And().GtEq("g", 2.5).Or().Lt("h", "z").Not().LtEq("i", int8_t{3}),
       "f>1 AND g>=2.5 OR h<'z' NOT i<=3"},
      {SQLBuilder().Between("f", int64_t{1}, int64_t{9}), "f BETWEEN 1 AND 9"},
      {SQLBuilder().EqualFieldMultiOr("f", {int64_t{1}, Variant()}), "f=1 OR f IS NULL"},
      {SQLBuilder().EqualFieldMultiOrStr("f", "a|%NULL%", "|"), "f='a' OR f is null"},
      {SQLBuilder().EqualMultiOr("v", {"a", "b"}), "a='v' OR b='v'"},
      {SQLBuilder().LikeOr("%v%", {"a", "b"}), "a like '%v%' OR b like '%v%'"},
      {SQLBuilder().Contain("name", "O'B"), "name LIKE '%O''B%'"},
      {SQLBuilder().BeginWith("name", "a\\_"), "name LIKE 'a\\\\_%'"},
      {SQLBuilder().OrderBy().Ascend("id"), " ORDER BY  id "},
      {SQLBuilder().GBegin().EqualAny().GEnd(), "( 1=1 )"},
      {SQLBuilder().Delete("t").Where().AndEqual("a", "b"), "DELETE FROM t  WHERE  AND a='b'"},
      {SQLBuilder().SelectDistinctFields({"a", "b"}).From("t").LeftJoin("u"), "SELECT DISTINCT a,b FROM t LEFT JOIN u"},
      {SQLBuilder().SelecFieldsPrefix("t.", {" a, b ", "", "c,,"}), "SELECT t.a, t.b, t.c"},
      {SQLBuilder().FieldsPrefix("", {"a", "b"}).Comma().Fields({"c"}), "a, b, c"},
      {SQLBuilder().EqualValues({"a", int64_t{1}, int64_t{2}, "skipped", "b", "x"}), "a=1 AND b='x'"},
      {SQLBuilder().WriteSqlValues(",", "=", {"a", "now()", "b", "a+1"}), "a=now(),b=a+1"},
      {SQLBuilder().AddFmt("%s-%d", {"x", 3}).Add(SQLBuilder().AddAny("!")), "x-3!"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.built.Bound().Display(), c.text);
}

TEST(SQLBuilder, OddPairListsAreRefusedBeforeAnythingIsAppended) {
  SQLBuilder b;
  EXPECT_THROW(b.Values(",", "=", {"a", int64_t{1}, "b"}), std::invalid_argument);
  EXPECT_THROW(b.Set({"a"}), std::invalid_argument);
  EXPECT_THROW(b.WriteSqlValues(",", "=", {"a"}), std::invalid_argument);
  EXPECT_EQ(b.Bound().Display(), "");
}

TEST(SQLBuilder, GroupsAreCounted) {
  SQLBuilder b;
  b.GBegin().GBegin().GEnd();
  EXPECT_EQ(b.GroupLevel(), 1);
}

}  // namespace
}  // namespace dbutils
