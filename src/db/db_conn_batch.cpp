// DBConn: batches of statements, the step-wise loop and the upsert built on it.
#include "db/db_conn.h"

#include <optional>

#include "db/text_split.h"
#include "foundation/text/strings.h"
#include "foundation/variant/sprintf.h"

namespace dbutils {
namespace {
const char kNoKeyValue[] = "需要指定更新主键的值";
const char kNothingToInsert[] = "记录中没有可写入的字段";
}  // namespace

SqlOutcome DBConn::ExecuteBatchSQL(const std::vector<std::string>& statements) {
  int64_t total = 0;
  for (const std::string& statement : statements) {
    const std::string sql(utils::Trim(statement, kSqlBlanks));
    if (sql.empty()) continue;
    auto [n, err] = ExecSql(sql);
    if (err) return {-1, sql, err};
    total += n;
  }
  return {total, "", {}};
}

int64_t DBConn::ExecuteBatchSQLEx(const BatchErrorCallback& cb, const std::vector<std::string>& statements) {
  int64_t total = 0;
  for (size_t i = 0; i < statements.size(); ++i) {
    const std::string sql(utils::Trim(statements[i], kSqlBlanks));
    if (sql.empty()) continue;
    auto [n, err] = ExecSql(sql);
    if (!err) {
      total += n;
    } else if (cb && !cb(static_cast<int>(i), sql, err)) {
      break;
    }
  }
  return total;
}

SqlOutcome DBConn::ExecuteBatchSQLWithTrans(const std::vector<std::string>& statements) {
  if (utils::Error err = BeginTrans()) return {-1, "", err};
  SqlOutcome out = ExecuteBatchSQL(statements);
  if (out.err) {
    RollBack();
  } else if (utils::Error err = Commit()) {
    // A batch whose commit failed did not happen; reporting it as done would lose it silently.
    return {-1, "", err};
  }
  return out;
}

SqlOutcome DBConn::ExecSqlsWithSpliter(std::string_view text, std::string_view separator) {
  return ExecuteBatchSQL(SplitAll(text, separator));
}

SqlOutcome DBConn::ExecuteNextSQL(const StepCallback& step) {
  int64_t count = 0;
  std::string last;
  std::optional<std::vector<SqlRow>> rows;
  for (int i = 0;; ++i) {
    NextSQL next = step(i, count, rows);
    if (next.sql.empty()) return {count, last, {}};
    if (next.kind != 0) {
      auto [list, err] = GetRowList(next.sql);
      if (err) return {-1, next.sql, err};
      count = static_cast<int64_t>(list.size());
      rows = std::move(list);
    } else {
      auto [n, err] = ExecSql(next.sql);
      if (err) return {-1, next.sql, err};
      count = n;
    }
    last = std::move(next.sql);
  }
}

namespace {

// Whether a statement failed on a key that is already there (MariaDB's error 1062, SQLite's
// UNIQUE constraint).
bool IsDuplicateKey(const utils::Error& err) {
  if (!err) return false;
  const std::string& text = err.Text();
  return text.find("Error 1062 ") != std::string::npos || text.find("UNIQUE constraint failed") != std::string::npos;
}

}  // namespace

UpsertOutcome DBConn::ExecuteUpOrInsertByDBEx(RecUpdateUpbuilder& rec, std::string_view keyFields,
                                              std::string_view table) {
  int kind = 0;
  bool emptyInsert = false;
  bool emptyUpdate = false;
  utils::Error keyErr;
  std::optional<RecUpdateUpbuilder> unbuilt;  // the record before its insert was built
  SqlOutcome out = ExecuteNextSQL([&](int step, int64_t, const std::optional<std::vector<SqlRow>>& rows) -> NextSQL {
    if (step == 0) {
      const std::string where = rec.BuildWhere(keyFields);
      if (where.empty()) {
        keyErr = utils::Error::New(kNoKeyValue);
        return {};
      }
      return {1, utils::Sprintf("select 1 as id from %s where %s", table, where)};
    }
    if (step == 1) {
      if (rows && !rows->empty()) {
        kind = 1;
        std::string update = rec.BuildUpdate(table, keyFields);
        emptyUpdate = update.empty();
        return {0, std::move(update)};
      }
      kind = 2;
      unbuilt = rec;  // building the insert may add the values of inserted records
      std::string insert = rec.BuildInsert(table);
      emptyInsert = insert.empty();
      return {0, std::move(insert)};
    }
    return {};
  });
  if (keyErr) return {0, 0, "", keyErr};
  if (kind == 2 && IsDuplicateKey(out.err)) {
    // Another writer inserted the key between the probe and the insert: the row is there now,
    // and the record updates it, as it would have had it been there at the probe.
    kind = 1;
    std::string update = unbuilt->BuildUpdate(table, keyFields);
    if (update.empty()) return {1, 0, std::move(out.sql), {}, false, true};
    auto [n, err] = ExecSql(update);
    return {kind, err ? -1 : n, std::move(update), err};
  }
  if (emptyInsert && !out.err) return {2, 0, "", utils::Error::New(kNothingToInsert), true};
  // The row is there and the record sets none of its columns: no row was written, whatever
  // the probe counted.
  if (emptyUpdate && !out.err) return {1, 0, std::move(out.sql), {}, false, true};
  return {kind, out.count, std::move(out.sql), out.err};
}

SqlOutcome DBConn::ExecuteUpOrInsertByDB(RecUpdateUpbuilder& rec, std::string_view keyFields, std::string_view table) {
  UpsertOutcome out = ExecuteUpOrInsertByDBEx(rec, keyFields, table);
  return {out.count, std::move(out.sql), out.err};
}

SqlOutcome DBConn::ExecuteUpOrInsertByRecUp(RecUpdateUpbuilder& rec) {
  const std::string keys = rec.KeyFields, table = rec.Uptablename;
  return ExecuteUpOrInsertByDB(rec, keys, table);
}

}  // namespace dbutils
