// PrjDBUtils::DAOHelper: the record mapper between JSON records (SuperValue objects) and the rows
// of one table of one data source. A caller makes one mapper per request, sets its fields, runs
// one operation (a single-record write, a batch or a query) and calls Close.
//
// Handle: the mapper opens its database handle on the first action that needs one
// (PrepareDBConn, with GetDBConnVarDBName of the data source and repl_db_name) and keeps it, with
// its token of the process-wide handle limit, until Close. Close finishes an open transaction by
// the handle's last statement (AutoDoneTrans; a failed commit is Close's error) and closes the
// handle; a later action opens a new one. The destructor closes a handle still open. ListEx, List and
// FirstRecordAsJSON on a mapper without a handle use a temporary handle that they close at once.
//
// Record pipeline (every single-record write and every batch element): the table's columns are
// read once per mapper and table (lower case, TableColumns); each member of the record, in order, is
// skipped when the ignore list names it ("name;" found in the list), renamed by KeyFieldMap, and
// kept only when its column is a real column of the table (ignoring case) and, with a field
// list set (Fields), named there; null members are left out; nested objects and arrays are
// written as their JSON text; the text "$now$" becomes the current time. Members of the objects
// "__insert" / "__update" are stored after the record's own members under their own names,
// bypassing the ignore list and KeyFieldMap, but still only for real columns named by Fields
// (when set). The engines remove a request's ignored fields from these objects themselves.
// Column names that reach SQL are therefore always real columns of the table; when the columns
// cannot be read, the operation fails with that query's error instead of guessing.
//
// Every value stored for a column is checked against the column's declared type
// (dbutils::CheckColumnValue): a value the column cannot take as it is refuses the record before
// any statement, and so does a record that leaves no column to write (an INSERT of defaults
// only, an UPDATE with nothing to set); SqlOutcome::refused tells these refusals apart. Two
// exceptions write nothing without failing: an update element of BatchUpdateEx with nothing to
// set is passed over, and an upsert that finds its row but has nothing to set runs no UPDATE;
// neither counts a row or calls AfterUpdateFunc.
//
// A build hook that answers false refuses its record: the statement is not written, and the
// operation fails with ElementRefused() (batches stop there).
//
// Results: writes, batches, plain statements and composed queries return a SqlOutcome: rows
// affected (or the row count of a query), the SQL text of the statement that ran last (the
// failing one after an error; empty when none ran) and an error. Row reads return a count and
// an error. A check callback that answers false ends the operation with rows 0 and no error.
//
// Threads: a mapper belongs to one thread at a time (one request); only KeyFieldMap is a
// concurrent map. Opening the handle may wait for a token of the handle limit.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "db/db_conn.h"
#include "db/rec_update_upbuilder.h"
#include "db/rows_to_json.h"
#include "db/sql_value.h"
#include "db/table_backup.h"
#include "foundation/containers/sync_map_group.h"
#include "foundation/core/error.h"
#include "foundation/files/reader.h"
#include "foundation/variant/variant.h"
#include "wrapper/super_value.h"

namespace dbutils {
class SQLBuilder;
}  // namespace dbutils

namespace PrjDBUtils {

// Statement kinds handed to AfterUpdateFunc and to the build hooks.
inline constexpr int kDAOUpdate = 1;
inline constexpr int kDAOInsert = 2;
inline constexpr int kDAODelete = 3;

// The row limit and lower-casing every maker of the system sets (MaxPackageRowCount,
// QueryPackLowerFieldName).
inline constexpr int kDefaultMaxPackageRowCount = 3000;
// The JSON text the rows of one list or get reply may take (MaxPackageBytes): 16 MiB.
inline constexpr int64_t kDefaultMaxPackageBytes = 16 * 1024 * 1024;
inline constexpr bool kDefaultQueryPackLowerFieldName = true;

// The error of a record that a build hook refused.
const utils::Error& ElementRefused();
// The error of a record that leaves no column to write (SqlOutcome::refused is set with it).
const utils::Error& NothingToWrite();

// Rows affected (or the row count of a composed query), the statement run last (the failing
// one after an error) and the error.
using dbutils::SqlOutcome;

class DAOHelper {
 public:
  using Conn = dbutils::DBConn;
  using Builder = dbutils::RecUpdateUpbuilder;
  using SqlRow = dbutils::SqlRow;
  using Columns = std::vector<std::string>;

  // Runs once the handle is ready, before the record is read; false ends the operation.
  using BeforeCheck = std::function<bool(Conn& conn)>;
  // Runs once the builder holds the record's values, before any statement; false ends it.
  using FillCheck = std::function<bool(Conn& conn, Builder& builder)>;
  using AfterUpdate = std::function<void(DAOHelper& dao, const wrapper::SuperValue& rec, int kind,
                                         int64_t rows, const std::string& sql, const utils::Error& err)>;
  using GetParam = std::function<std::pair<bool, utils::Variant>(std::string_view name)>;

  // Query callbacks. The cell callback sees every cell before it is stored (see TPreProcessRecCB).
  using CellCallback = TPreProcessRecCB;
  using TargetMaker = std::function<wrapper::SuperValue()>;
  using TextMaker = std::function<dbutils::BoundSql()>;
  using CountReceiver = std::function<void(int64_t count)>;
  using SqlHookEx = std::function<void(std::string& sql, int step)>;  // step 1 count, 0 rows
  using SqlHook = std::function<void(std::string& sql)>;
  using BuilderWriter = std::function<void(dbutils::SQLBuilder& b)>;
  using SearchWriter = std::function<void(dbutils::SQLBuilder& b, std::string_view search)>;
  using WindowMaker = std::function<std::pair<int64_t, int64_t>()>;  // offset, row count

  // Batch callbacks.
  using BatchElementHook = std::function<bool(Builder& b, int kind, const wrapper::SuperValue& element)>;
  using BatchHook = std::function<void(Builder& b, int kind)>;
  using BatchErrorCallback = std::function<void(const std::string& sql, const utils::Error& err)>;
  using UpsertBuildHook = std::function<bool(Conn& conn, int kind, Builder& b)>;

  DAOHelper() = default;
  DAOHelper(const DAOHelper&) = delete;
  DAOHelper& operator=(const DAOHelper&) = delete;
  ~DAOHelper();  // closes a handle that is still open

  std::string datasourceid;
  std::string repl_db_name;  // replaces the connection string's database when not empty
  std::string Keyfields;     // separated by ";" (or "," when there is no ";")
  std::string Updatetable;
  std::string IngoreInsertFields;        // ";"-separated columns left out of INSERT
  std::string IngoreUpdateFields;        // ";"-separated columns left out of UPDATE
  std::string FieldPrefix, FieldSuffix;  // set from the data source when the handle opens
  bool QueryPackLowerFieldName = kDefaultQueryPackLowerFieldName;
  utils::GSyncMapGroup KeyFieldMap;                     // record member name -> column name
  int MaxPackageRowCount = kDefaultMaxPackageRowCount;  // 0 or less: no limit
  // Bytes of JSON text the rows of a query packed into JSON may take (ReplyBytesAdmit); reading
  // stops at the row that passes it. 0 or less: no limit.
  int64_t MaxPackageBytes = kDefaultMaxPackageBytes;
  Builder::SetValueHook OnRecUpSetValue;
  Builder::ConvertHook OnConvertSQLValueFunc;
  GetParam OnGetParamFunc;
  AfterUpdate AfterUpdateFunc;
  Columns TableColumns;  // lower case; filled by the record pipeline
  std::string Fields;    // ";"-terminated; when longer than one character only these are written
  dbutils::DBConnRef DBConn;

  // ---- handle and configuration (dao_helper.cpp) ----
  utils::Error PrepareDBConn();
  utils::Error Close();
  // How the data source's driver reads SQL text; statements are displayed for it.
  dbutils::SqlDialect Dialect() const;
  // How the data source's sessions read SQL text (the handle is opened to ask); the dialect
  // alone when the handle cannot open (the statement then fails on that).
  dbutils::SqlReading Reading();
  std::pair<bool, utils::Variant> GetParamVal(std::string_view name) const;
  // Pairs of (member name, column name); an odd count throws std::invalid_argument
  // ("kv Pairs 长度必须是双数") before anything is stored.
  DAOHelper& ConfKeyMap(const std::vector<std::string>& names);
  // A non-empty list, with Keyfields appended, becomes Fields; an empty one lifts the restriction.
  void ConfigFields(std::string_view fields);
  void ResetForUpdate() {}

  // ---- single-record writes (dao_helper_write.cpp) ----
  SqlOutcome InsertEx(const wrapper::SuperValue& rec, std::string_view ignore, const BeforeCheck& before,
                      const FillCheck& fill);
  SqlOutcome Insert(const wrapper::SuperValue& rec, std::string_view ignore, const FillCheck& fill) {
    return InsertEx(rec, ignore, nullptr, fill);
  }
  SqlOutcome UpdateEx(const wrapper::SuperValue& rec, std::string_view ignore, const BeforeCheck& before,
                      const FillCheck& fill);
  SqlOutcome InsertOrUpdate(const wrapper::SuperValue& rec, std::string_view upIgnore,
                            std::string_view ignore, const BeforeCheck& before, const FillCheck& fill);
  SqlOutcome InsertOrUpdateEx(const wrapper::SuperValue& rec, const UpsertBuildHook& hook);
  SqlOutcome Delete(const wrapper::SuperValue& rec, std::string_view keyFields,
                    const std::function<void(Builder& b)>& hook);

  // ---- queries (dao_helper_query.cpp) ----
  utils::Result<int64_t> ListEx(const dbutils::BoundSql& sql, const TargetMaker& target, const CellCallback& cell);
  bool List(const dbutils::BoundSql& sql, const TargetMaker& target,
            const std::function<void(const utils::Error&)>& onErr, const CellCallback& cell);
  utils::Result<int64_t> FirstRecordAsJSON(const dbutils::BoundSql& sql, const TargetMaker& target,
                                           const CellCallback& cell);
  utils::Result<int64_t> QueryData(const dbutils::BoundSql& sql, const wrapper::SuperValue& target,
                                   const CellCallback& cell);
  SqlOutcome QueryCustomEx(const TextMaker& countSql, const TextMaker& sql, const CellCallback& cell,
                           const SqlHookEx& hook, const TargetMaker& target, const CountReceiver& count);
  SqlOutcome QueryCustom(const TextMaker& countSql, const BuilderWriter& select,
                         const BuilderWriter& condition, const BuilderWriter& order,
                         const WindowMaker& window, const CellCallback& cell, const SqlHook& hook,
                         const TargetMaker& target, const CountReceiver& count);
  SqlOutcome QueryEx(const TextMaker& countSql, const BuilderWriter& select, const BuilderWriter& condition,
                     const WindowMaker& window, const CellCallback& cell, const TargetMaker& target,
                     const CountReceiver& count) {
    return QueryCustom(countSql, select, condition, nullptr, window, cell, nullptr, target, count);
  }
  // Request members: "reqcnt" (1 counts into the reply's "cnt"), "recid" with "recfield" (one
  // record by a plain column name), "searchval", "posi" (0) and "num" (20); rows go to the
  // reply's array "list".
  SqlOutcome QueryOrderby(const wrapper::SuperValue& req, const wrapper::SuperValue& reply,
                          const TextMaker& countSql, const BuilderWriter& select, const SearchWriter& search,
                          const BuilderWriter& condition, const BuilderWriter& order,
                          const CellCallback& cell);
  SqlOutcome Query(const wrapper::SuperValue& req, const wrapper::SuperValue& reply,
                   const TextMaker& countSql, const BuilderWriter& select, const SearchWriter& search,
                   const BuilderWriter& condition, const CellCallback& cell) {
    return QueryOrderby(req, reply, countSql, select, search, condition, nullptr, cell);
  }

  // ---- batches (dao_helper_batch.cpp); the records are the batch's array "list" ----
  // kind 1 update, 2 insert, other upsert; 0 takes each element's "__uptype".
  SqlOutcome BatchUpdateEx(const wrapper::SuperValue& batch, std::string_view ignore, int kind,
                           const BatchElementHook& hook);
  // As BatchUpdateEx, with the batch's top-level "__insert" / "__update" and the mapper's ignore lists.
  SqlOutcome BatchUpdate(const wrapper::SuperValue& batch, std::string_view ignore, int kind,
                         const BatchHook& hook);
  // A batch that configures the mapper: "table", "keyfields", "fields", "ignoreupfields",
  // "ignoreerr", "trans"; each element's "____upflag" (1 insert, 2 update, other upsert).
  SqlOutcome UpdateBatch(const wrapper::SuperValue& batch, const BatchErrorCallback& onErr);

  // ---- row walks, counts and plain statements (dao_helper_exec.cpp) ----
  utils::Result<int64_t> RangeRows(const std::string& sql,
                                   const std::function<bool(const SqlRow&, const utils::Error&)>& fn);
  utils::Result<int64_t> RangeRowsEx(
      const std::string& sql,
      const std::function<bool(int64_t index, const SqlRow&, const Columns&, const utils::Error&)>& fn);
  utils::Result<int64_t> RecordCount(const std::string& sql);
  utils::Result<std::optional<SqlRow>> GetFirstRow(const std::string& sql, const dbutils::SqlArgs& args = {});
  static utils::Error AssertNoRecord(Conn& conn, std::string_view msg, const std::string& sql);
  SqlOutcome ExecSQL(const std::string& sql);
  // Runs one statement with its arguments; the outcome's text is its display form.
  SqlOutcome ExecBound(const dbutils::BoundSql& stmt);
  SqlOutcome ExecuteBatchSQL(const std::vector<std::string>& sqls);
  // ---- table backup and restore (dao_helper_backup.cpp) ----
  // Writes the table ("select * from <table>") as one block of the backup text format.
  utils::Error BackupTable(std::ostream& out, std::string_view table, std::string_view keyFields);
  // Writes every row of the stream's blocks into the tables they name (upserts by the block's
  // keys, else inserts), inside whatever transaction the caller opened. Afterwards Updatetable
  // and Keyfields name the last block's table and keys. (-1, error) when the handle cannot open.
  using RestoreCheck = std::function<bool(DAOHelper& dao, const std::vector<std::string>& columns)>;
  utils::Result<int64_t> RestoreTable(utils::Reader& in, const RestoreCheck& check,
                                      const dbutils::RestoreErrorCallback& onError);

  // ---- object maps (dao_helper_pojo.cpp) ----
  // Refreshes a map of records (made by maker, keyed by key) from the query's rows by column
  // name; fields without a column keep their value. Other threads may read the map meanwhile:
  // a record is never changed in place, each row fills a copy that replaces it under its key.
  // When the record type has a field tagged type:"loadflag" (set to 0 on every loaded record),
  // records the query no longer returns are removed afterwards; a failed query removes nothing.
  utils::Error ReloadPojoListMap(const std::string& sql, const std::function<utils::RecordRef()>& maker,
                                 const std::function<utils::Variant(const SqlRow&)>& key,
                                 utils::GSyncMapGroup& map);

 private:
  using Action = std::function<SqlOutcome(Conn& conn, Builder* builder)>;
  using ElementWriter = std::function<SqlOutcome(Conn& conn, const wrapper::SuperValue& element, Builder& b)>;

  // The record pipeline: prepares the handle, runs the checks, fills a builder from rec and
  // runs the action. Without a record the action runs at once with no builder.
  SqlOutcome innerRecActionEx(const wrapper::SuperValue* rec, std::string ignore, const BeforeCheck& before,
                              const FillCheck& fill, const Action& action);
  // Reads TableColumns for Updatetable unless they are known already; sql gets the failing query.
  utils::Error LoadTableColumns(Conn& conn, std::string& sql);
  bool IsTableColumn(std::string_view column) const;
  Builder NewBuilder() const;
  // Stores the members of rec's object `key` ("__insert" / "__update") under their own names.
  void AddFixedMembers(Builder& b, const wrapper::SuperValue& rec, std::string_view key) const;
  // Runs one statement, then AfterUpdateFunc.
  SqlOutcome RunWrite(Conn& conn, const wrapper::SuperValue& rec, int kind, const dbutils::BoundSql& stmt);
  // Runs the upsert of the builder on Updatetable by Keyfields, then AfterUpdateFunc.
  SqlOutcome RunUpsert(Conn& conn, const wrapper::SuperValue& rec, Builder& b);
  SqlOutcome Upsert(const wrapper::SuperValue& rec, std::string_view upIgnore, std::string_view ignore,
                    const BeforeCheck& before, const FillCheck& fill, const Builder::BeforeBuildHook& build);
  // Update (1), insert (2) or upsert (any other kind) of one batch element; skipEmpty passes
  // over an empty statement instead of running it.
  SqlOutcome WriteByKind(Conn& conn, const wrapper::SuperValue& el, Builder& b, int kind, bool skipEmpty);
  // Every element of the batch's "list" through the pipeline and write, in order, up to the first error.
  SqlOutcome RunBatch(const wrapper::SuperValue& batch, std::string_view ignore, const ElementWriter& write);
  // The count query of a composed query on the mapper's handle; the count goes to count.
  SqlOutcome CountStep(const dbutils::BoundSql& sql, const CountReceiver& count);
  SqlOutcome RowsStep(const dbutils::BoundSql& sql, const TargetMaker& target, const CellCallback& cell);
  // fn on the mapper's handle, or on a temporary handle closed at once.
  utils::Result<int64_t> innerAction(const std::function<utils::Result<int64_t>(Conn&)>& fn);

  std::string columnsTable_;               // the table whose columns TableColumns holds
  std::vector<std::string> columnTypes_;  // the declared type of each of TableColumns
};

}  // namespace PrjDBUtils
