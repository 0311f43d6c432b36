// A record-mapper fixture: a data source of its own on a temporary sqlite3 file with the table
// t (id, title, age, info, created), mappers on it, and a compact text form of query rows
// ("1|a|NULL;2|b|7") for comparing table contents.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>

#include "db/dao_helper.h"
#include "db/data_source.h"
#include "foundation/variant/sprintf.h"
#include "support/sv_json.h"
#include "support/temp_dir.h"
#include "wrapper/super_value.h"

namespace daotest {

using testsupport::Json;

class DaoFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    static std::atomic<int> next{0};
    source_ = utils::Sprintf("dao-test-%d", next.fetch_add(1));
    const std::string conf = utils::Sprintf(R"([{"id":"%s","connstring":"%s","drivername":"sqlite3"}])",
                                            source_, dir_.File("t.db"));
    ASSERT_EQ(PrjDBUtils::LoadDataSourceConfig(Json(conf)), 1);
    Exec("CREATE TABLE t (id INTEGER PRIMARY KEY, title TEXT, age INTEGER, info TEXT, created TEXT)");
  }
  void TearDown() override { PrjDBUtils::RemoveDatasource(source_); }

  std::unique_ptr<PrjDBUtils::DAOHelper> Dao(std::string table = "t", std::string keys = "id") {
    auto dao = std::make_unique<PrjDBUtils::DAOHelper>();
    dao->datasourceid = source_;
    dao->Updatetable = std::move(table);
    dao->Keyfields = std::move(keys);
    return dao;
  }

  void Exec(const std::string& sql) {
    auto r = Dao()->ExecSQL(sql);
    ASSERT_FALSE(r.err) << sql << ": " << r.err.Text();
  }

  // Every row of the query, cells joined by "|", rows by ";"; NULL as the word NULL.
  std::string Rows(const std::string& sql) {
    std::string out;
    auto r = Dao()->RangeRows(sql, [&out](const dbutils::SqlRow& row, const utils::Error&) {
      if (!out.empty()) out += ";";
      for (size_t i = 0; i < row.size(); ++i) out += (i ? "|" : "") + row[i].AsString("NULL");
      return true;
    });
    EXPECT_FALSE(r.err) << sql << ": " << r.err.Text();
    return out;
  }

  testsupport::TempDir dir_;
  std::string source_;
};

}  // namespace daotest
