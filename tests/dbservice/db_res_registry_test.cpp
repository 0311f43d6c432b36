#include "dbservice/db_res_registry.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "db/data_source.h"
#include "db/recording_logger.h"
#include "dbservice/dbsvc_test_support.h"
#include "support/temp_dir.h"

namespace PrjHttpServ {
namespace {

using dbsvctest::Json;

// Each test uses a group (and id prefix) of its own; the registry is process-wide.
class DBResRegistryTest : public ::testing::Test {
 protected:
  void TearDown() override { DBResClean(group_); }
  std::string group_ = ::testing::UnitTest::GetInstance()->current_test_info()->name();
};

TEST_F(DBResRegistryTest, PluginsListRegistersElementsWithIdAndObjectListByKey) {
  testsupport::TempDir dir;
  testsupport::WriteText(
      dir.File("res.json"),
      R"({"plugins":[{"id":"a","conf":{"$exec":"delete from t"}},{"conf":{"$exec":"x"}}]})");
  auto [count, err] = RegisterDBResFromFile(group_ + ".", dir.File("res.json"), kResFromFile, group_);
  ASSERT_FALSE(err) << err.Text();
  EXPECT_EQ(count, 1);
  EXPECT_EQ(GetDBRes(group_ + ".a").StringByName("$exec"), "delete from t");

  auto [by_key, err2] = RegisterDBResFromJson(
      group_ + ".", Json(R"({"list":{"b":{"$exec":"delete from u"}}})"), kResFromFile, group_);
  EXPECT_EQ(by_key, 1);
  EXPECT_EQ(GetDBRes(group_ + ".b").StringByName("$exec"), "delete from u");
}

TEST_F(DBResRegistryTest, TopLevelShapesAndEntriesWithoutResource) {
  // An array at the top is the list, also when an element holds "list".
  auto [n, err] = RegisterDBResFromJson(group_, Json(R"([{"id":"x","conf":{"list":[1]}},{"list":[]}])"),
                                        kResFromInline, group_);
  EXPECT_EQ(n, 1);
  EXPECT_TRUE(GetDBRes(group_ + "x").ExistsByPath("list"));
  // An object with neither "list" nor "plugins" is itself an object list; a numeric id counts
  // by its decimal text; an element with an id and no "conf" registers the id alone.
  auto [m, err2] = RegisterDBResFromJson(group_, Json(R"({"r1":{"$sel":{}},"z":{"id":7},"q":{"id":"nc"}})"),
                                         kResFromInline, group_);
  EXPECT_EQ(m, 3);
  EXPECT_TRUE(GetDBRes(group_ + "r1").Exists("$sel"));
  EXPECT_TRUE(DBResExists(group_ + "7"));
  EXPECT_TRUE(DBResExists(group_ + "nc"));
  EXPECT_FALSE(GetDBRes(group_ + "nc"));
  // Nothing to register.
  EXPECT_EQ(RegisterDBResFromJson(group_, wrapper::SuperValue(), 0, group_).value, 0);
  EXPECT_EQ(RegisterDBResFromJson(group_, Json("[]"), 0, group_).value, 0);
}

// A resource whose SQL cannot run as written is logged with its name and not registered; a
// fault of one dialect only counts where the resource's data source is known to speak it. A
// marker in a comment is comment text and refuses nothing.
TEST_F(DBResRegistryTest, ResourcesWithRefusedTemplatesAreNotLoaded) {
  const std::string ds = group_ + "-lite";
  PrjDBUtils::LoadDataSourceConfig(Json(R"([{"id":")" + ds + R"(","connstring":":memory:","drivername":"sqlite3"}])"));
  RegisterDBResEx(group_ + "cm", Json(R"({"$exec":"delete from t"})"), kResFromInline, group_);
  dbtest::ScopedRecordingLogger log;
  auto [n, err] = RegisterDBResFromJson(group_, Json(R"({
      "ok":{"$exec":"delete from k where a=a--$n$ and id=$id$"},
      "lite":{"__datasource":")" + ds + R"(","$exec":"delete from k where a=a--$n$ and id=$id$"},
      "cm":{"$sel":{"sql":"select id from t where id=1 -- and name='$x$'"}},
      "quote":{"$sel":{"sql":"select 1","args":{"where":{"a":"a='$a$"}}}},
      "condi":{"$sel":{"type":2,"sql":"select * from k where a like '%$CONDI$%'"}},
      "glued":{"step":{"sql":"select * from t_$n$"}}})"),
                                        kResFromInline, group_);
  PrjDBUtils::RemoveDatasource(ds);
  EXPECT_EQ(n, 3);
  for (const char* id : {"ok", "lite", "cm"}) EXPECT_TRUE(DBResExists(group_ + id)) << id;
  for (const char* id : {"quote", "condi", "glued"}) EXPECT_FALSE(DBResExists(group_ + id)) << id;
  std::vector<std::string> warned;
  for (const auto& line : log.Lines()) {
    if (line.type == group_) warned.push_back(line.text);
  }
  EXPECT_EQ(warned, (std::vector<std::string>{
                        "资源[" + group_ + "quote]不能加载:[$sel.args.a] SQL模板在引号或注释中结束",
                        "资源[" + group_ + "condi]不能加载:[$sel.sql] 标记[$CONDI$]只能写在SQL代码中",
                        "资源[" + group_ + "glued]不能加载:[step] 参数[n]紧挨着名称, 值不能写在这里",
                    }));
}

TEST_F(DBResRegistryTest, FileErrorsCountZero) {
  testsupport::TempDir dir;
  auto [n, err] = RegisterDBResFromFile("", dir.File("missing.json"), kResFromFile, group_);
  EXPECT_EQ(n, 0);
  EXPECT_TRUE(err);
  testsupport::WriteText(dir.File("bad.json"), "{\"list\":");
  auto [m, err2] = RegisterDBResFromFile("", dir.File("bad.json"), kResFromFile, group_);
  EXPECT_EQ(m, 0);
  EXPECT_TRUE(err2);
}

TEST_F(DBResRegistryTest, CleanRemovesByGroupAndByTypeAndLastRegistrationWins) {
  const std::string other = group_ + "-other";
  RegisterDBResEx(group_ + "f", Json(R"({"k":1})"), kResFromFile, group_);
  RegisterDBResEx(group_ + "i", Json(R"({"k":2})"), kResFromInline, group_);
  RegisterDBResEx(group_ + "o", Json(R"({"k":3})"), kResFromFile, other);
  DBResCleanEx(kResFromFile, group_);
  EXPECT_FALSE(DBResExists(group_ + "f"));
  EXPECT_TRUE(DBResExists(group_ + "i"));
  EXPECT_TRUE(DBResExists(group_ + "o"));

  // The other group takes over an id; cleaning the first group then leaves it alone.
  RegisterDBResEx(group_ + "i", Json(R"({"k":4})"), kResFromInline, other);
  DBResClean(group_);
  EXPECT_EQ(GetDBRes(group_ + "i").AsInt64("k"), 4);
  DBResClean(other);
  EXPECT_FALSE(DBResExists(group_ + "i"));
  EXPECT_FALSE(DBResExists(group_ + "o"));
}

TEST_F(DBResRegistryTest, LookupsAreCopiesUntouchedByCallersAndRegistrant) {
  auto conf = Json(R"({"$exec":"select 1"})");
  RegisterDBResEx(group_ + "c", conf, kResFromInline, group_);
  conf.SetKeyString("$exec", "changed by the plug-in");
  auto got = GetDBRes(group_ + "c");
  got.SetKeyString("$exec", "changed by a request");
  EXPECT_EQ(GetDBRes(group_ + "c").StringByName("$exec"), "select 1");
}

// Requests read one resource on many threads while a reload replaces and cleans it.
TEST_F(DBResRegistryTest, ConcurrentLookupsDuringReloads) {
  const std::string id = group_ + "r";
  RegisterDBResEx(id, Json(R"({"$sel":{"sql":"select \u0031"}})"), kResFromFile, group_);
  std::atomic<bool> stop{false};
  std::vector<std::thread> readers;
  for (int i = 0; i < 4; ++i) {
    readers.emplace_back([&] {
      while (!stop) {
        auto res = GetDBRes(id);
        if (res) {
          EXPECT_EQ(res.StringByPath("$sel.sql"), "select 1");
        }
      }
    });
  }
  for (int i = 0; i < 200; ++i) {
    DBResClean(group_);
    RegisterDBResFromJson("", Json(R"({")" + id + R"(":{"$sel":{"sql":"select \u0031"}}})"), kResFromFile,
                          group_);
  }
  stop = true;
  for (auto& t : readers) t.join();
  EXPECT_TRUE(DBResExists(id));
}

}  // namespace
}  // namespace PrjHttpServ
