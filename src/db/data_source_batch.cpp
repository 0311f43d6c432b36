#include "db/data_source_batch.h"

#include "db/data_source.h"
#include "db/row_values.h"
#include "db/text_split.h"
#include "foundation/text/strings.h"

namespace PrjDBUtils {

dbutils::SqlOutcome ExecuteBatchSQL(const std::string& id, const std::vector<std::string>& statements) {
  auto [db, err] = GetDB(id);
  if (err) return {-1, "", err};
  dbutils::SqlOutcome out = ExecuteBatchSQLByDB(*db, statements);
  db->Close();
  return out;
}

dbutils::SqlOutcome ExecuteBoundSQL(const std::string& id, const BoundMaker& make) {
  auto [db, err] = GetDB(id);
  if (err) return {-1, "", err};
  const platform::sqldb::SessionReading reading = db->Reading();
  const dbutils::SqlDialect dialect = dbutils::DialectOfDriver(db->DriverName());
  auto [stmt, refused] =
      make(dbutils::SqlReading(dialect, reading.no_backslash_escapes, reading.ansi_quotes));
  dbutils::SqlOutcome out;
  if (refused) {
    out = {0, "", refused, true};
  } else {
    std::unique_ptr<platform::sqldb::Tx> tx;
    if (const utils::Error beginErr = db->Begin(tx)) {
      out = {-1, "", beginErr};
    } else if (auto [n, execErr] = ExecTxSql(*tx, stmt.sql, stmt.args); execErr) {
      tx->Rollback();
      out = {-1, stmt.Display(dialect), execErr};
    } else if (const utils::Error commitErr = tx->Commit()) {
      out = {-1, "", commitErr};  // a statement whose commit failed did not happen
    } else {
      out = {n, "", {}};
    }
  }
  db->Close();
  return out;
}

utils::Result<int64_t> ExecTxSql(platform::sqldb::Tx& tx, const std::string& sql, const dbutils::SqlArgs& args) {
  platform::sqldb::ExecResult result;
  if (const utils::Error err = tx.Exec(sql, dbutils::ToDriverArgs(args), result)) return {0, err};
  return {result.rows_affected, {}};
}

dbutils::SqlOutcome ExecuteBatchSQLByDB(platform::sqldb::DB& db, const std::vector<std::string>& statements) {
  std::unique_ptr<platform::sqldb::Tx> tx;
  if (const utils::Error err = db.Begin(tx)) return {-1, "", err};
  int64_t total = 0;
  for (const std::string& statement : statements) {
    const std::string sql(utils::Trim(statement, dbutils::kSqlBlanks));
    if (sql.empty()) continue;
    auto [n, err] = ExecTxSql(*tx, sql);
    if (err) {
      tx->Rollback();
      return {-1, sql, err};
    }
    total += n;
  }
  // A batch whose commit failed did not happen; it must not be reported as done.
  if (const utils::Error err = tx->Commit()) return {-1, "", err};
  return {total, "", {}};
}

}  // namespace PrjDBUtils
