// A backup and restore of one table, checked row by row: the table holds one row per case (id
// 1..n, the case's SQL expression in the case's column; row 0 only its id), is backed up,
// emptied and restored, and what `shown` (a select list starting with id) shows of every
// column must be the same before and after. Run once with the key id (upserts) and once
// without keys (INSERTs).
#pragma once

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "db/db_fixture.h"
#include "db/table_backup.h"

namespace dbtest {

struct BackupCase {
  std::string column, sql;
};

inline void ExpectBackupRoundTrip(dbutils::DBConn& conn, const std::string& create, const std::string& table,
                                  const std::string& shown, const std::vector<BackupCase>& cases,
                                  const std::vector<std::string>& columnNames) {
  const std::string select = "select " + shown + " from " + table + " order by id";
  for (const std::string keys : {"id", ""}) {
    SCOPED_TRACE("keys: " + keys);
    MustExec(conn, {"drop table if exists " + table, create, "insert into " + table + " (id) values (0)"});
    for (size_t k = 0; k < cases.size(); ++k) {
      MustExec(conn, {"insert into " + table + " (id, " + cases[k].column + ") values (" +
                      std::to_string(k + 1) + ", " + cases[k].sql + ")"});
    }
    const auto before = conn.GetRowList(select);
    ASSERT_FALSE(before.err) << before.err.Text();
    std::ostringstream out;
    ASSERT_FALSE(dbutils::BackupTable(conn, out, table, keys));
    MustExec(conn, {"delete from " + table});
    utils::StringReader in(out.str());
    dbutils::RestoreTarget target;
    auto [count, err] =
        dbutils::RestoreTable(conn, in, target, nullptr, [](const std::string& what, const utils::Error& e) {
          ADD_FAILURE() << what << ": " << e.Text();
          return true;
        });
    EXPECT_FALSE(err) << err.Text();
    EXPECT_EQ(count, static_cast<int64_t>(cases.size() + 1));
    const auto after = conn.GetRowList(select);
    ASSERT_EQ(after.value.size(), before.value.size()) << out.str();
    for (size_t row = 0; row < before.value.size(); ++row) {
      for (size_t col = 0; col < before.value[row].size(); ++col) {
        EXPECT_EQ(after.value[row][col].AsString("NULL"), before.value[row][col].AsString("NULL"))
            << "row " << row
            << (row > 0 ? " (" + cases[row - 1].column + " = " + cases[row - 1].sql + ")" : "") << ", column "
            << (col < columnNames.size() ? columnNames[col] : std::to_string(col));
      }
    }
  }
}

}  // namespace dbtest
