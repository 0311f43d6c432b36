// dbutils::DBConn: one database handle, made per piece of work (a request, a batch) and used by
// one thread. It owns a pooled database of the platform's SQL interface and routes every
// statement either to that pool or to the transaction open on the handle.
//
// Contract:
// - Opening (NewDBConnWithDriverName) takes a token of its data source's share of the handle
//   limit when one is set (DBConnBlock), waiting at most GetDBConnBlockWait() for a free one (a
//   request must not hang behind handles stuck in slow statements); Close gives it back. The
//   destructor closes a handle that was not closed, so a token is never lost with its handle.
// - Query and Exec are the only ways statements run. Each writes "[<now>]:<sql as passed>" into
//   the token's debug information, calls OnQrySQLFunc / OnExecSQLFunc (which may rewrite the
//   text), runs the text on the current route and keeps its error as LastOperaError (none after
//   a success). Arguments are bound by the driver, never written into the text; the statements
//   the layer builds itself carry their values as arguments (BoundSql), and the text they
//   report (SqlOutcome::sql, UpsertOutcome::sql) is their display form.
// - BeginTrans switches both routes to a new transaction (an earlier open one is rolled back);
//   Commit and RollBack switch back first and fail with "None tx!" when none is open;
//   AutoDoneTrans commits unless the last statement failed. Close rolls back, never commits.
// - Every query helper closes its cursor before it returns. Failures are the driver's texts;
//   a batch or step that fails reports the trimmed statement that failed.
// - Table and column checks run the caller's names and scripts unchanged: callers pass only
//   configured names. A table or column is never created after the existence check failed at
//   the connection level; "Error 1050" (table exists) while creating counts as success.
//
// For the record mapper: PrepareDBConn-style users hold the handle from their first action to
// their Close; the handle is not safe for concurrent use.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "db/bound_sql.h"
#include "db/rec_update_upbuilder.h"
#include "db/sql_scanner.h"
#include "db/sql_value.h"
#include "foundation/core/error.h"
#include "foundation/variant/variant.h"
#include "platform/sqldb/db.h"
#include "runtime/core/block_counter.h"

namespace dbutils {

// The limit on open handles: each data source may have max handles open at once, in a share of
// its own, so a hung or slow server holds only the handles of its own requests and never those
// of another source. 0 (the start): no limit. Setting it again gives later handles new counters;
// a handle returns its token to the counter that issued it, so open handles are not disturbed.
void SetDBConnBlockMax(int32_t max);
int32_t GetDBConnBlockMax();
// The counter of that source's share (made when the source has none in use); null without a
// limit.
utils::BlockCounterRef GetDBConnBlock(std::string_view source);
// "max:<max>, block cnt:<handles open in all sources>\r\n", then for every source with handles
// open or awaited "datasource:<id>\r\n" and its counter's report (BlockCounter::String);
// "DBConnBlock is nil" without a limit.
std::string DBConnBlockReport();
// How long opening a handle waits for a token before it fails with
// "数据库连接数已达上限(%d), 等待%d毫秒后仍无空闲连接".
inline constexpr std::chrono::milliseconds kDefaultDBConnBlockWait{30'000};
std::chrono::milliseconds GetDBConnBlockWait();
void SetDBConnBlockWait(std::chrono::milliseconds limit);

// The rows of a query with the names of their columns.
struct RowsWithColumns {
  std::vector<SqlRow> rows;
  std::vector<std::string> columns;
  utils::Error err;
};

// Rows affected (or counted), the statement that ran last or failed, and the error.
struct SqlOutcome {
  int64_t count = 0;
  std::string sql;
  utils::Error err;
  // The record was refused before any SQL ran: a request value its column cannot take, or
  // nothing left to write. The engines answer such a refusal as bad request input.
  bool refused = false;
};

struct UpsertOutcome {
  int kind = 0;  // 1 update, 2 insert
  int64_t count = 0;
  std::string sql;
  utils::Error err;
  bool nothing_to_insert = false;  // the record would insert no column: nothing ran after the check
  bool nothing_to_update = false;  // the row exists and the record sets no column: only the probe ran
};

// The statement that failed (empty when none) and its error.
struct SqlFailure {
  std::string sql;
  utils::Error err;
};

struct ProcOutcome {
  platform::sqldb::Rows rows;
  std::string sql;
  utils::Error err;
};

// What the step callback of ExecuteNextSQL answers: a kind (0 a statement, any other a query)
// and the SQL text (empty: stop).
struct NextSQL {
  int kind = 0;
  std::string sql;
};

class DBConn;
using DBConnRef = std::shared_ptr<DBConn>;

// The bytes the cells of a query's rows may take as the driver reads them (0: no bound): the
// row whose cell would pass them fails the reading with refusal before the cell is copied.
struct CellBytes {
  uint64_t max = 0;
  utils::Error refusal;
};

class DBConn {
 public:
  using SqlHook = std::function<void(std::string& sql, const SqlArgs& args)>;
  using RowCallback = std::function<bool(const SqlRow& row, const utils::Error& readErr)>;
  using RowExCallback =
      std::function<bool(int64_t index, const SqlRow& row, const std::vector<std::string>& columns, const utils::Error& err)>;
  using BatchErrorCallback = std::function<bool(int position, const std::string& sql, const utils::Error& err)>;
  using StepCallback = std::function<NextSQL(int step, int64_t prevCount, const std::optional<std::vector<SqlRow>>& rows)>;
  // Asked for every row read, before it is kept: an error stops the reading (a byte limit).
  using RowAdmit = std::function<utils::Error(const SqlRow& row, const std::vector<std::string>& columns)>;

  // Wraps an opened pool; waits for a token of source's share when DBConnBlock is set, and fails
  // (closing the pool) when none came free in time.
  static utils::Result<DBConnRef> NewDBConnWithDriverName(platform::sqldb::DBRef db, std::string drivername,
                                                          std::string dbtype, std::string_view source);

  DBConn(const DBConn&) = delete;
  DBConn& operator=(const DBConn&) = delete;
  ~DBConn();

  SqlHook OnExecSQLFunc;
  SqlHook OnQrySQLFunc;

  // ---- Opening and state ----
  const std::string& DriverName() const { return drivername_; }
  const std::string& DBType() const { return dbtype_; }
  SqlDialect Dialect() const { return DialectOfDriver(drivername_); }
  // How the sessions of the database read statement text (platform::sqldb::DB::Reading, the
  // same for the handle's life).
  SqlReading Reading();
  utils::Error LastOperaError() const { return lastOperaErr_; }
  utils::Error Ping();
  void Resetfunc() { routesOnTx_ = false; }
  bool InTrans() const { return currTx_ != nullptr; }
  utils::Error Close();
  // The rows of the last GetRowList.
  const std::vector<SqlRow>& LastRows() const { return lastRows_; }

  // ---- Statements ----
  utils::Result<platform::sqldb::Rows> Query(std::string sql, const SqlArgs& args = {});
  utils::Result<platform::sqldb::ExecResult> Exec(std::string sql, const SqlArgs& args = {});
  utils::Result<int64_t> ExecSql(std::string sql, const SqlArgs& args = {});
  // Runs one statement with its arguments; the outcome's text is its display form.
  SqlOutcome ExecBound(const BoundSql& stmt);

  // ---- Transactions ----
  utils::Error BeginTrans();
  utils::Error Commit();
  utils::Error RollBack();
  utils::Error AutoDoneTrans();
  // Ends an open transaction all or nothing: rolled back when outcome (the caller's result of
  // the work, whatever kind of failure it was) is an error or any statement inside it failed;
  // committed otherwise, returning the commit's error. Without a transaction it does nothing.
  utils::Error EndTrans(const utils::Error& outcome);

  // ---- Queries ----
  utils::Result<int64_t> RangeRows(const RowCallback& cb, std::string sql, const SqlArgs& args = {});
  utils::Result<int64_t> RangeRowsEx(const RowExCallback& cb, std::string sql, const SqlArgs& args = {});
  utils::Result<std::vector<SqlRow>> GetRowList(std::string sql, const SqlArgs& args = {});
  RowsWithColumns GetRowListWithColumns(std::string sql, const SqlArgs& args = {});
  // At most limit rows: the rest of the result is never held (a row limit checked after
  // reading everything would let one request fill the memory). With admit, reading stops at the
  // first row it refuses, with its error; with cells, at the first row past their bytes.
  RowsWithColumns GetRowListWithColumnsUpTo(size_t limit, std::string sql, const SqlArgs& args = {},
                                            const RowAdmit& admit = nullptr, const CellBytes& cells = {});
  utils::Result<std::optional<SqlRow>> GetFirstRow(std::string sql, const SqlArgs& args = {});
  // rows holds the first row only (or none).
  RowsWithColumns GetFirstRowWithColumns(std::string sql, const SqlArgs& args = {});
  utils::Result<std::optional<SqlValue>> GetFirstVal(std::string sql, const SqlArgs& args = {});
  std::string GetFirstValAsStr(std::string_view def, std::string sql, const SqlArgs& args = {});
  int64_t GetFirstValAsInt64(int64_t def, std::string sql, const SqlArgs& args = {});
  utils::Result<std::vector<SqlValue>> GetColumnIdxVals(size_t column, std::string sql, const SqlArgs& args = {});
  utils::Result<std::vector<std::string>> GetFirstColAsStringList(std::string sql, const SqlArgs& args = {});
  utils::Result<std::vector<utils::Time>> GetFirstColAsTimeList(std::string sql, const SqlArgs& args = {});
  utils::Result<std::vector<int64_t>> GetFirstColAsInt64List(std::string sql, const SqlArgs& args = {});
  utils::Result<int64_t> GetRowCount(std::string sql, const SqlArgs& args = {});
  utils::Result<std::vector<std::string>> GetColumns(std::string sql, const SqlArgs& args = {});
  // The columns of the query's result with their declared types.
  utils::Result<std::vector<platform::sqldb::Column>> GetColumnTypes(std::string sql, const SqlArgs& args = {});
  utils::Result<std::vector<std::string>> GetColumnsByTable(std::string_view table);

  // ---- Batches and step-wise statements ----
  SqlOutcome ExecuteBatchSQL(const std::vector<std::string>& statements);
  int64_t ExecuteBatchSQLEx(const BatchErrorCallback& cb, const std::vector<std::string>& statements);
  SqlOutcome ExecuteBatchSQLWithTrans(const std::vector<std::string>& statements);
  SqlOutcome ExecSqlsWithSpliter(std::string_view text, std::string_view separator);
  SqlOutcome ExecuteNextSQL(const StepCallback& step);
  UpsertOutcome ExecuteUpOrInsertByDBEx(RecUpdateUpbuilder& rec, std::string_view keyFields, std::string_view table);
  SqlOutcome ExecuteUpOrInsertByDB(RecUpdateUpbuilder& rec, std::string_view keyFields, std::string_view table);
  SqlOutcome ExecuteUpOrInsertByRecUp(RecUpdateUpbuilder& rec);
  // "call name (args)" for the dialect mysql, "exec name args" for mssql.
  ProcOutcome OpenProc(std::string_view name, std::string_view argText);

  // ---- Table and column checks ----
  utils::Result<int> CheckTableIsExists(std::string_view table);
  SqlFailure CheckCreateTable2(std::string_view table, std::string_view script);
  utils::Error CheckCreateTable(std::string_view table, std::string_view script);
  utils::Error CheckTableFieldIsExists(std::string_view table, std::string_view column);
  SqlFailure CheckCreateTableField(std::string_view table, std::string_view column, std::string_view script);
  SqlFailure CheckCreateTableField2(std::string_view table, std::string_view column, std::string_view columnType,
                                    std::string_view defaultValue, bool allowNull, std::string_view after);
  static std::string MakeAddFieldSQL(std::string_view table, std::string_view column, std::string_view columnType,
                                     std::string_view defaultValue, bool allowNull, std::string_view after);

 private:
  DBConn(platform::sqldb::DBRef db, std::string drivername, std::string dbtype, utils::BlockCounterRef counter,
         utils::BlockItemRef block);
  void NoteStatement(const std::string& sql);
  utils::Error Record(const utils::Error& err);
  utils::Error FinishTrans(bool commit);
  // One try of ExecuteUpOrInsertByDBEx.
  UpsertOutcome UpOrInsertOnce(RecUpdateUpbuilder& rec, std::string_view keyFields, std::string_view table);
  // Reads every row of the query; stops at the first row that fails to read.
  RowsWithColumns ReadRows(std::string sql, const SqlArgs& args, size_t limit,
                           const RowAdmit& admit = nullptr, const CellBytes& cells = {});
  // Scans the first column of every row with scan until one fails.
  template <class T, class Scan>
  utils::Result<std::vector<T>> FirstColumn(std::string sql, const SqlArgs& args, Scan scan);
  // True when the last statement failed because the connection failed.
  bool LastFailedAtConnection() const { return lastOperaErr_.Is(utils::ErrorKind::kConnection); }

  utils::BlockCounterRef counter_;  // the share the token came from, kept while it is held
  utils::BlockItemRef block_;
  platform::sqldb::DBRef db_;
  std::unique_ptr<platform::sqldb::Tx> currTx_;
  const std::string drivername_;
  const std::string dbtype_;
  std::vector<SqlRow> lastRows_;
  utils::Error lastOperaErr_;
  bool routesOnTx_ = false;
  bool txFailed_ = false;  // a statement of the open transaction failed
  bool closed_ = false;
  std::optional<SqlReading> reading_;
};

}  // namespace dbutils
