#include "db/data_source.h"

#include <gtest/gtest.h>

#include "db/data_source_batch.h"
#include "db/db_fixture.h"
#include "db/recording_logger.h"
#include "db/rows_to_json.h"
#include "support/sv_json.h"
#include "support/temp_dir.h"

namespace PrjDBUtils {
namespace {

using testsupport::Json;

TEST(DataSources, LoadRegistersWithDefaultsAndCountsEveryEntryWithAnId) {
  dbtest::ScopedRecordingLogger log;
  EXPECT_EQ(LoadDataSourceConfig(Json(R"([{"id":"ds-a","connstring":"u:p@tcp(h:1)/db?x=1"}])")), 1);
  // The registered entry answers with the driver "mysql", which refuses this string's parameter.
  auto [db, err] = GetDB("ds-a");
  EXPECT_EQ(err.Text(), "invalid DSN: unknown parameter \"x\"");
  EXPECT_EQ(LoadDataSourceConfig(Json(R"({"one":{"id":"ds-a","connstring":"u:p@tcp(h:1)/db?x=1"}})")), 1);
  EXPECT_EQ(LoadDataSourceConfig(Json(R"([{"id":"ds-a","connstring":""}])")), 1);
  EXPECT_EQ(GetDB("ds-a").err.Text(), "ds-a对应的配置不完整, 连接字符串为空");
  EXPECT_EQ(LoadDataSourceConfig(wrapper::SuperValue()), 0);
  const auto lines = log.Lines();
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines[0].level, 2);
  EXPECT_EQ(lines[0].text, "加载数据源配置[ds-a:mysql]");
}

TEST(DataSources, EntryWithoutIdIsLoggedWithoutItsConnectionString) {
  dbtest::ScopedRecordingLogger log;
  EXPECT_EQ(LoadDataSourceConfig(Json(R"([{"connstring":"root:hunter2@tcp(h)/db","dbtype":"mysql"},{"id":"ds-b","connstring":"x.db","drivername":"sqlite3"}])")), 1);
  const auto lines = log.Lines();
  ASSERT_GE(lines.size(), 1u);
  EXPECT_EQ(lines[0].level, 5);
  EXPECT_EQ(lines[0].text, R"(加载失败{"dbtype":"mysql"})");
  RemoveDatasource("ds-b");
}

TEST(DataSources, OnlyConnectionDriverOrDialectChangesAnEntry) {
  EXPECT_TRUE(ConfigDatasourceAll({"ds-c", "a.db", "sqlite3", "", "`", "`"}));
  EXPECT_EQ(GetDBConfigFieldPrefixAndSuffix("ds-c"), (std::pair<std::string, std::string>{"`", "`"}));
  EXPECT_FALSE(ConfigDatasourceAll({"ds-c", "a.db", "sqlite3", "sqlite3", "[", "]"}));
  EXPECT_EQ(GetDBConfigFieldPrefixAndSuffix("ds-c").first, "`");
  EXPECT_TRUE(ConfigDatasourceAll({"ds-c", "b.db", "sqlite3", "", "[", "]"}));
  EXPECT_EQ(GetDBConfigFieldPrefixAndSuffix("ds-c").first, "[");
  EXPECT_TRUE(RemoveDatasource("ds-c"));
  EXPECT_FALSE(RemoveDatasource("ds-c"));
  EXPECT_EQ(GetDBConfigFieldPrefixAndSuffix("ds-c"), (std::pair<std::string, std::string>{}));
}

TEST(DataSources, DatabaseNameOfAConnectionStringAndItsReplacement) {
  EXPECT_EQ(GetDBNameFromConnString("shop:pw@tcp(h:3306)/shop?charset=utf8"), "shop");
  EXPECT_EQ(GetDBNameFromConnString("u@tcp(h)/?x"), "");
  EXPECT_EQ(GetDBNameFromConnString("u@tcp(h)/shop"), "");
  EXPECT_EQ(GetDBNameFromConnString("a?b/c"), "");
  EXPECT_EQ(ReplaceDBName("shop:pw@tcp(h:3306)/shop?charset=utf8", "shop2"), "shop:pw@tcp(h:3306)/shop2?charset=utf8");
  EXPECT_EQ(ReplaceDBName("u:p@tcp(h)/$dbname$?a=$dbname$", "x"), "u:p@tcp(h)/x?a=x");
  EXPECT_EQ(ReplaceDBName("u:p@tcp(h)/shop", "x"), "u:p@tcp(h)/shop");
}

TEST(DataSources, HandlesOnUnregisteredIdsFailWithTheirMessages) {
  EXPECT_EQ(GetDB("nosuch").err.Text(), "nosuch对应的配置不完整, 连接字符串为空");
  EXPECT_EQ(GetDBConnVarDBName("nosuch", "").err.Text(), "[nosuch]对应的配置不完整, 连接字符串为空");
  ConfigDatasourceAll({"ds-bad-driver", "x", "nodriver", "", "", ""});
  EXPECT_EQ(GetDBConnVarDBName("ds-bad-driver", "").err.Text(), "sql: unknown driver \"nodriver\"");
  RemoveDatasource("ds-bad-driver");
}

TEST(DataSources, HandleAndBatchByIdOnAFile) {
  testsupport::TempDir dir;
  ConfigDatasourceAll({"ds-file", dir.File("b.db"), "sqlite3", "", "", ""});
  auto [conn, err] = GetDBConnVarDBName("ds-file", "");
  ASSERT_FALSE(err) << err.Text();
  EXPECT_EQ(conn->DBType(), "sqlite3");
  dbtest::MustExec(*conn, {"create table t (id integer)"});

  dbutils::SqlOutcome failed = ExecuteBatchSQL("ds-file", {"insert into t values (1)", "  \r\n", " bogus statement\t"});
  EXPECT_EQ(failed.count, -1);
  EXPECT_EQ(failed.sql, "bogus statement");
  EXPECT_TRUE(failed.err);
  EXPECT_EQ(conn->GetFirstValAsInt64(-1, "select count(*) from t"), 0);
  dbutils::SqlOutcome done = ExecuteBatchSQL("ds-file", {"insert into t values (1)", "insert into t values (2)"});
  EXPECT_EQ(done.count, 2);
  EXPECT_FALSE(done.err);
  EXPECT_EQ(conn->GetFirstValAsInt64(-1, "select count(*) from t"), 2);
  EXPECT_EQ(ExecuteBatchSQL("nosuch", {"x"}).count, -1);
  RemoveDatasource("ds-file");
}

TEST(RowsToJson, NullsAreAbsentBitsAreBooleansAndBytesAreTexts) {
  using dbutils::SqlValue;
  using utils::Variant;
  wrapper::SuperValue rec = wrapper::SuperValue::NewObject();
  const dbutils::SqlRow row = {SqlValue(Variant(int64_t{7})), SqlValue()};
  EXPECT_FALSE(JsonCopyFromRowAndColumnWithCb0(rec, row, {"ID", "Name"}, nullptr, true));
  EXPECT_EQ(rec.AsJSONBytes(true), R"({"id":7})");

  wrapper::SuperValue kinds = wrapper::SuperValue::NewObject();
  const utils::Time t = utils::Time::FromCivil(2024, 1, 2, 3, 4, 5, 120000000, utils::Zone::Local());
  const dbutils::SqlRow mixed = {SqlValue(Variant(utils::Bytes{1})), SqlValue(Variant(utils::Bytes{'h', 'i'})),
                                 SqlValue(Variant(t)), SqlValue(Variant(2.5)), SqlValue(Variant("s"))};
  EXPECT_FALSE(JsonCopyFromRowAndColumnWithCb0(kinds, mixed, {"B", "T", "At", "F", "S"}, nullptr, false));
  EXPECT_EQ(kinds.AsJSONBytes(true), R"({"B":true,"T":"hi","At":"2024-01-02 03:04:05.12","F":2.5,"S":"s"})");

  EXPECT_EQ(JsonCopyFromRowAndColumnWithCb0(rec, mixed, {"a"}, nullptr, false).Text(), "columns is less than row");
}

TEST(RowsToJson, CellCallbackRenamesReplacesAndSkips) {
  using dbutils::SqlValue;
  using utils::Variant;
  wrapper::SuperValue list = wrapper::SuperValue::NewArray();
  const std::vector<dbutils::SqlRow> rows = {{SqlValue(Variant(1)), SqlValue(Variant("x"))},
                                             {SqlValue(Variant(2)), SqlValue(Variant("y"))}};
  TPreProcessRecCB cb = [](wrapper::SuperValue& rec, std::string& name, SqlValue& value, const dbutils::SqlRow& row,
                           bool& skip) {
    if (name == "secret") skip = true;
    if (name == "id") {
      name = "key";
      value = SqlValue(Variant(value.AsInt64(0) * 10));
      rec.SetKeyValue("width", static_cast<int64_t>(row.size()));
    }
  };
  EXPECT_FALSE(JsonCopyFromRowsAndColumnWithCb3Ex(list, rows, {"ID", "SECRET"}, cb, true));
  EXPECT_EQ(list.AsJSONBytes(true), R"([{"width":2,"key":10},{"width":2,"key":20}])");
  EXPECT_EQ(JsonCopyFromRowsAndColumnWithCb3Ex(list, rows, {"id"}, nullptr, true).Text(), "columns is less than row");
  EXPECT_EQ(list.Length(), 2);
}

TEST(CheckSetUpdateVal2, CopiesPresentMembersOnly) {
  dbutils::RecUpdateUpbuilder b;
  const wrapper::SuperValue rec = Json(R"({"a":1,"n":null,"o":{"x":1},"when":"$now$"})");
  CheckSetUpdateVal2(b, rec, "a", "");
  CheckSetUpdateVal2(b, rec, "col", "o");
  CheckSetUpdateVal2(b, rec, "n", "");
  CheckSetUpdateVal2(b, rec, "missing", "");
  CheckSetUpdateVal2(b, rec, "when", "");
  EXPECT_EQ(b.Count(), 3);
  EXPECT_EQ(*b.Find("a"), utils::Variant(int64_t{1}));
  EXPECT_EQ(b.Find("col")->String(), R"({"x":1})");
  EXPECT_NE(b.Find("when")->Get<utils::Time>(), nullptr);
}

}  // namespace
}  // namespace PrjDBUtils
