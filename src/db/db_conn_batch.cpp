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
// UNIQUE and PRIMARY KEY constraints).
bool IsDuplicateKey(const utils::Error& err) { return err.Is(utils::ErrorKind::kAlreadyExists); }

// Whether a statement was chosen as a deadlock's victim (MariaDB's error 1213): the server
// undid its transaction.
bool IsDeadlock(const utils::Error& err) { return err.Is(utils::ErrorKind::kAborted); }

}  // namespace

UpsertOutcome DBConn::ExecuteUpOrInsertByDBEx(RecUpdateUpbuilder& rec, std::string_view keyFields,
                                              std::string_view table) {
  // Outside a transaction each statement is a transaction of its own. Writers that insert one
  // new key at once may deadlock on it (InnoDB's shared lock on the duplicate key of each, then
  // the exclusive one); the victim's statement was undone whole and nothing of the upsert
  // stays written, so it is made again from the probe, as a later writer would. Inside a
  // transaction the server undid the caller's whole transaction: the error stands.
  const RecUpdateUpbuilder unbuilt = rec;
  for (int attempt = 1;; ++attempt) {
    UpsertOutcome out = UpOrInsertOnce(rec, keyFields, table);
    if (InTrans() || attempt == 3 || !IsDeadlock(out.err)) return out;
    rec = unbuilt;
  }
}

UpsertOutcome DBConn::UpOrInsertOnce(RecUpdateUpbuilder& rec, std::string_view keyFields,
                                     std::string_view table) {
  const SqlDialect dialect = Dialect();
  const BoundSql where = rec.BuildWhere(keyFields);
  if (where.empty()) return {0, 0, "", utils::Error::New(kNoKeyValue)};
  BoundSql probe;
  probe.Add("select 1 as id from ").Add(table).Add(" where ").Append(where);
  // Inside a transaction MariaDB's plain read sees the transaction's snapshot, where a row that
  // another session has deleted since is still there: the probe reads what is there now and
  // locks it, so that the row it finds is the row the update writes.
  if (InTrans() && dialect == SqlDialect::MySQL) probe.Add(" FOR UPDATE");
  auto [found, probeErr] = GetRowList(probe.sql, probe.args);
  if (probeErr) return {0, 0, probe.Display(dialect), probeErr};
  const RecUpdateUpbuilder unbuilt = rec;  // building a statement may add the values of its kind

  auto update = [&](RecUpdateUpbuilder& b, const std::string& shown) -> UpsertOutcome {
    const BoundSql stmt = b.BuildUpdate(table, keyFields);
    // The row is there and the record sets none of its columns: no row was written.
    if (stmt.empty()) return {1, 0, shown, {}, false, true};
    auto [n, err] = ExecSql(stmt.sql, stmt.args);
    return {1, err ? -1 : n, stmt.Display(dialect), err};
  };
  if (!found.empty()) {
    UpsertOutcome out = update(rec, probe.Display(dialect));
    // Sessions count the rows an update finds: none means that the row went away after the
    // probe, and the record is inserted as it would have been had the probe not found it.
    if (out.err || out.nothing_to_update || out.count > 0) return out;
  }
  RecUpdateUpbuilder b = unbuilt;
  const BoundSql insert = b.BuildInsert(table);
  if (insert.empty()) return {2, 0, "", utils::Error::New(kNothingToInsert), true};
  const bool txFailedBefore = txFailed_;
  auto [n, err] = ExecSql(insert.sql, insert.args);
  if (!IsDuplicateKey(err)) return {2, err ? -1 : n, insert.Display(dialect), err};
  // Another writer inserted the key between the probe and the insert: the row is there now,
  // and the record updates it, as it would have had it been there at the probe. Both databases
  // undo only the refused statement, so the transaction stays sound.
  txFailed_ = txFailedBefore;
  RecUpdateUpbuilder again = unbuilt;
  return update(again, insert.Display(dialect));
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
