#include "db/rec_update_upbuilder.h"

#include <gtest/gtest.h>

#include <stdexcept>

#include "db/sql_literal.h"
#include "foundation/variant/sprintf.h"

namespace dbutils {
namespace {

using utils::Variant;

TEST(SplitKeyFields, SplitsAtSemicolonWhenThereIsOneElseAtComma) {
  EXPECT_EQ(SplitKeyFields("id,kind"), (std::vector<std::string>{"id", "kind"}));
  EXPECT_EQ(SplitKeyFields("id;kind,x"), (std::vector<std::string>{"id", "kind,x"}));
  EXPECT_EQ(SplitKeyFields("id"), (std::vector<std::string>{"id"}));
}

// A condition on part of a composite key would match the rows of other keys: a key without a
// value gives no condition at all, so no UPDATE or DELETE is written.
TEST(RecUpdateUpbuilder, WhereNeedsEveryKeyAndWritesNullAsIsNull) {
  RecUpdateUpbuilder b;
  b.SetValue("id", int64_t{5}).SetValue("name", Variant()).SetValue("x", int64_t{1});
  EXPECT_EQ(b.BuildWhere("id;name").Display(), "id=5 AND name IS NULL");
  EXPECT_EQ(b.BuildWhere("id;").Display(), "id=5");
  EXPECT_EQ(b.BuildWhere("missing;id").Display(), "");
  EXPECT_EQ(b.BuildWhere("missing").Display(), "");
  EXPECT_EQ(b.BuildUpdate("t", "id;missing").Display(), "");
  EXPECT_EQ(b.BuildDelete("t", "id;missing").Display(), "");
  EXPECT_EQ(b.BuildUpdate("t", "id").Display(), "UPDATE t SET name=NULL,x=1 WHERE id=5");
  // A build hook that answers false refuses the statement.
  b.BeforeBuildFunc = [](RecUpdateUpbuilder&, int) { return false; };
  EXPECT_EQ(b.BuildUpdate("t", "id").Display(), "");
  EXPECT_EQ(b.BuildInsert("t").Display(), "");
  EXPECT_EQ(b.BuildDelete("t", "id").Display(), "");
  b.FieldPrefix = "`";
  b.FieldSuffix = "`";
  EXPECT_EQ(b.BuildWhere("id").Display(), "`id`=5");
  EXPECT_EQ(b.BuildExists("1", "t", "id").Display(), "select 1 from t where `id`=5");
}

TEST(RecUpdateUpbuilder, UpdateWritesNonKeyFieldsInOrderOfSetting) {
  RecUpdateUpbuilder b;
  b.SetValue("a", int64_t{1}).SetValue("id", int64_t{5}).SetValue("b", "x").SetValue("a", int64_t{2});
  EXPECT_EQ(b.BuildUpdate("t", "id").Display(), "UPDATE t SET a=2,b='x' WHERE id=5");
  b.Uptablename = "u";
  b.KeyFields = "id";
  EXPECT_EQ(b.BuildUpdateEx().Display(), "UPDATE u SET a=2,b='x' WHERE id=5");
}

TEST(RecUpdateUpbuilder, UpdateIsEmptyWithoutKeyValueOrWithoutFieldsToSet) {
  RecUpdateUpbuilder b;
  b.SetValue("id", int64_t{5}).SetValue("a", int64_t{1});
  EXPECT_EQ(b.BuildUpdate("t", "other").Display(), "");
  b.SetIgnoreUpdateFields("a");
  EXPECT_EQ(b.BuildUpdate("t", "id").Display(), "");
  RecUpdateUpbuilder onlyKey;
  onlyKey.SetValue("id", int64_t{5});
  EXPECT_EQ(onlyKey.BuildUpdate("t", "id").Display(), "");
}

// Names are compared as the database compares column names: an ignore list holds whole names
// in any spelling, separated by ";" or ",", and a value set again under another spelling of its
// column replaces the first.
TEST(RecUpdateUpbuilder, NamesMatchColumnsInAnySpelling) {
  RecUpdateUpbuilder b;
  b.SetValue("id", int64_t{1}).SetValue("userid", int64_t{2}).SetValue("name", "n").SetValue("Secret", "s");
  b.SetIgnoreInsertFields("USERID;secret");
  EXPECT_EQ(b.BuildInsert("t").Display(), "INSERT INTO t (id,name) VALUES(1,'n')");
  b.SetIgnoreInsertFields(" name , SECRET");
  EXPECT_EQ(b.BuildInsert("t").Display(), "INSERT INTO t (id,userid) VALUES(1,2)");
  b.SetIgnoreInsertFields("");
  b.SetValue("NAME", "m");
  EXPECT_EQ(b.BuildInsert("t").Display(), "INSERT INTO t (id,userid,name,Secret) VALUES(1,2,'m','s')");
  b.SetIgnoreUpdateFields("sEcReT");
  EXPECT_EQ(b.BuildUpdate("t", "ID").Display(), "UPDATE t SET userid=2,name='m' WHERE ID=1");
}

// An INSERT without a single column would write a row of defaults the caller never sent.
TEST(RecUpdateUpbuilder, InsertWithoutColumnsIsEmpty) {
  RecUpdateUpbuilder b;
  EXPECT_EQ(b.BuildInsert("t").Display(), "");
  b.SetValue("secret", "x");
  b.SetIgnoreInsertFields("SECRET");
  EXPECT_EQ(b.BuildInsert("t").Display(), "");
}

TEST(RecUpdateUpbuilder, DeleteUsesKeysOrEveryValueAndNeverWritesAnUnconditionalDelete) {
  RecUpdateUpbuilder b;
  EXPECT_EQ(b.BuildDelete("t", "").Display(), "");
  b.SetValue("id", int64_t{5}).SetValue("k", Variant());
  EXPECT_EQ(b.BuildDelete("t", "id").Display(), "DELETE FROM t  WHERE id=5");
  EXPECT_EQ(b.BuildDelete("t", "").Display(), "DELETE FROM t  WHERE id=5 AND k IS NULL");
  EXPECT_EQ(b.BuildDelete("t", "nokey").Display(), "");
}

TEST(RecUpdateUpbuilder, NowMarkBecomesTheCurrentTimeOnlyThroughSetValue) {
  RecUpdateUpbuilder b;
  b.SetValue("t", "$now$");
  ASSERT_NE(b.Find("t")->Get<utils::Time>(), nullptr);
  const std::string now = utils::Sprintf("%v", DisplayLiteral(*b.Find("t")));
  EXPECT_EQ(now.size(), std::string("'2006-01-02 15:04:05'").size());
  EXPECT_EQ(b.BuildInsert("x").Display(), "INSERT INTO x (t) VALUES(" + now + ")");
  const Variant kv[] = {"t", "$now$"};
  b.SetValues(kv);
  EXPECT_EQ(*b.Find("t"), Variant("$now$"));
}

TEST(RecUpdateUpbuilder, MalformedArgumentListsAreRefusedBeforeAnythingIsStored) {
  RecUpdateUpbuilder b;
  const Variant odd[] = {"a", 1, "b"};
  EXPECT_THROW(
      {
        try {
          b.SetValues(odd);
        } catch (const std::invalid_argument& e) {
          EXPECT_STREQ(e.what(), "kv Pairs 长度必须是双数");
          throw;
        }
      },
      std::invalid_argument);
  const std::string names[] = {"a", "b", "c"};
  const Variant two[] = {1, 2};
  const Variant four[] = {1, 2, 3, 4};
  EXPECT_THROW(b.SetFieldsAnsValues(names, two), std::invalid_argument);
  EXPECT_EQ(b.Count(), 0);
  b.SetFieldsAnsValues(names, four);
  EXPECT_EQ(b.Count(), 3);
  const Variant skipped[] = {1, "x", "a", 9};
  b.Clear();
  b.SetValues(skipped);
  EXPECT_EQ(b.Count(), 1);
}

TEST(RecUpdateUpbuilder, StrValuesExSkipsEmptyNamesAndStoresWhatTheFilterLeft) {
  RecUpdateUpbuilder b;
  b.OnSetValue = [](std::string& name, Variant& value) {
    name = "f_" + name;
    if (value == Variant("x")) value = "y";
  };
  const std::string names[] = {"a", "", "b", "c"};
  const std::string texts[] = {"x", "1", "2", "3"};
  b.SetFieldsAnsStrValuesEx(names, texts, [](std::string& name, std::string& text) {
    if (name == "c") return false;
    text += "!";
    return true;
  });
  ASSERT_EQ(b.Count(), 2);
  EXPECT_EQ(*b.Find("f_a"), Variant("x!"));
  EXPECT_EQ(*b.Find("f_b"), Variant("2!"));
}

TEST(RecUpdateUpbuilder, ConvertHookWritesRawTextInConditionsUpdatesAndInserts) {
  RecUpdateUpbuilder b;
  int kinds = 0;
  b.BeforeBuildFunc = [&](RecUpdateUpbuilder&, int kind) { return kinds = kinds * 10 + kind, true; };
  b.OnConvertSQLValueFunc = [](std::string& name, Variant&) { return name == "ts" || name == "id"; };
  b.SetValue("id", "5").SetValue("ts", "now()").SetValue("n", "it's");
  EXPECT_EQ(b.BuildWhere("id").Display(), "id='5'");
  EXPECT_EQ(b.BuildUpdate("t", "id").Display(), "UPDATE t SET ts='now()',n='it''s' WHERE id='5'");
  EXPECT_EQ(b.BuildInsert("t").Display(), "INSERT INTO t (id,ts,n) VALUES('5','now()','it''s')");
  EXPECT_EQ(b.BuildDelete("t", "id").Display(), "DELETE FROM t  WHERE id='5'");
  EXPECT_EQ(kinds, 123);
}

}  // namespace
}  // namespace dbutils
