// The refresh of object maps by the record mapper, on sqlite3.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "db/dao_fixture.h"
#include "db/dao_helper.h"
#include "foundation/containers/sync_map_group.h"
#include "foundation/variant/field_table.h"

namespace {

class DaoPojo : public daotest::DaoFixture {};

struct Station {
  int64_t id = 0;
  std::string title;
  int64_t loaded = 0;
  std::string note = "kept";
};
PLG_RECORD(Station, PLG_FIELD(Station, id, R"(field:"id")"), PLG_FIELD(Station, title, ""),
           PLG_FIELD(Station, loaded, R"(type:"loadflag")"), PLG_FIELD(Station, note, ""));

struct PlainStation {
  int64_t id = 0;
  std::string title;
};
PLG_RECORD(PlainStation, PLG_FIELD(PlainStation, id, ""), PLG_FIELD(PlainStation, title, ""));

template <class T>
std::string Titles(const utils::GSyncMapGroup& map) {
  std::vector<std::pair<int64_t, std::string>> items;
  map.Range([&items](const utils::Variant&, const utils::Variant& v) {
    const auto* ref = v.Get<utils::RecordRef>();
    const auto* rec = static_cast<const T*>(ref->ptr.get());
    items.emplace_back(rec->id, rec->title);
    return true;
  });
  std::sort(items.begin(), items.end());
  std::string out;
  for (const auto& [id, title] : items) out += std::to_string(id) + "=" + title + ";";
  return out;
}

template <class T>
void Reload(PrjDBUtils::DAOHelper& dao, const std::string& sql, utils::GSyncMapGroup& map, bool wantOk) {
  auto err = dao.ReloadPojoListMap(
      sql, [] { return utils::MakeRecordRef(std::make_shared<T>()); },
      [](const dbutils::SqlRow& row) { return utils::Variant(row[0].AsInt64(0)); }, map);
  EXPECT_EQ(err.Ok(), wantOk) << sql;
}

TEST_F(DaoPojo, ReloadPojoListMapRefreshesAndSweepsMarkedTypes) {
  Exec("INSERT INTO t (id, title) VALUES (1, 'a'), (2, 'b')");
  auto dao = Dao();
  utils::GSyncMapGroup marked, plain;
  Reload<Station>(*dao, "select id, title from t", marked, true);
  Reload<PlainStation>(*dao, "select id, title from t", plain, true);
  EXPECT_EQ(Titles<Station>(marked), "1=a;2=b;");

  Exec("UPDATE t SET title='A' WHERE id=1");
  Exec("DELETE FROM t WHERE id=2");
  Reload<Station>(*dao, "select id, title from t", marked, true);
  Reload<PlainStation>(*dao, "select id, title from t", plain, true);
  // Only a type with a load mark loses the records the query no longer returns.
  EXPECT_EQ(Titles<Station>(marked), "1=A;");
  EXPECT_EQ(Titles<PlainStation>(plain), "1=A;2=b;");
  const auto* kept =
      static_cast<const Station*>(marked.Get(int64_t{1}, {}).Get<utils::RecordRef>()->ptr.get());
  EXPECT_EQ(kept->loaded, 0);
  EXPECT_EQ(kept->note, "kept");  // fields without a column keep their value

  // A failing query removes nothing.
  Reload<Station>(*dao, "select id, title from nope", marked, false);
  EXPECT_EQ(Titles<Station>(marked), "1=A;");
}

TEST_F(DaoPojo, ReadersSeeWholeRecordsWhileTheMapRefreshes) {
  Exec("INSERT INTO t (id, title) VALUES (1, 'a'), (2, 'b')");
  auto dao = Dao();
  utils::GSyncMapGroup map;
  Reload<Station>(*dao, "select id, title from t", map, true);
  std::atomic<bool> stop{false};
  std::thread reader([&] {
    while (!stop.load()) {
      map.Range([](const utils::Variant&, const utils::Variant& v) {
        const auto* rec = static_cast<const Station*>(v.Get<utils::RecordRef>()->ptr.get());
        EXPECT_FALSE(rec->title.empty());
        return true;
      });
    }
  });
  for (int i = 0; i < 20; ++i) {
    Exec(utils::Sprintf("UPDATE t SET title='title-%d-with-some-length'", i));
    Reload<Station>(*dao, "select id, title from t", map, true);
  }
  stop = true;
  reader.join();
  EXPECT_EQ(Titles<Station>(map), "1=title-19-with-some-length;2=title-19-with-some-length;");
}

}  // namespace
