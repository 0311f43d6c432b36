// DAOHelper: the handle life cycle, configuration and the record pipeline.
#include "db/dao_helper.h"

#include <stdexcept>

#include "db/column_names.h"
#include "db/column_value_check.h"
#include "db/data_source.h"
#include "db/decimal_text.h"
#include "db/field_lists.h"
#include "db/sql_literal.h"
#include "foundation/core/utf8.h"
#include "foundation/text/strings.h"
#include "foundation/variant/sprintf.h"

namespace PrjDBUtils {

DAOHelper::~DAOHelper() { Close(); }

utils::Error DAOHelper::PrepareDBConn() {
  if (DBConn) return {};
  auto [conn, err] = GetDBConnVarDBName(datasourceid, repl_db_name);
  if (err) return err;
  DBConn = std::move(conn);
  std::tie(FieldPrefix, FieldSuffix) = GetDBConfigFieldPrefixAndSuffix(datasourceid);
  return {};
}

utils::Error DAOHelper::Close() {
  std::shared_ptr<Conn> conn = std::move(DBConn);
  DBConn.reset();
  if (!conn) return {};
  // A commit that failed is reported: the caller must not take the work as done.
  const utils::Error done = conn->AutoDoneTrans();
  const utils::Error closed = conn->Close();
  return done ? done : closed;
}

dbutils::SqlReading DAOHelper::Reading() {
  if (PrepareDBConn()) return Dialect();
  return DBConn->Reading();
}

dbutils::SqlDialect DAOHelper::Dialect() const {
  return DBConn ? dbutils::DialectOfDriver(DBConn->DriverName()) : GetDBConfigDialect(datasourceid);
}

std::pair<bool, utils::Variant> DAOHelper::GetParamVal(std::string_view name) const {
  if (!OnGetParamFunc) return {false, {}};
  return OnGetParamFunc(name);
}

DAOHelper& DAOHelper::ConfKeyMap(const std::vector<std::string>& names) {
  if (names.size() % 2 != 0) throw std::invalid_argument("kv Pairs 长度必须是双数");
  for (size_t i = 0; i + 1 < names.size(); i += 2) KeyFieldMap.Store(names[i], names[i + 1]);
  return *this;
}

void DAOHelper::ConfigFields(std::string_view fields) { Fields = FieldListWithKeys(fields, Keyfields); }

utils::Error DAOHelper::LoadTableColumns(Conn& conn, std::string& sql) {
  // The cache follows the table: a mapper whose Updatetable changed (UpdateBatch, a restore)
  // must not filter by the columns of the previous table.
  if (!TableColumns.empty() && columnsTable_ == Updatetable) return {};
  sql = utils::Sprintf("select * from %s where 1=0", Updatetable);
  auto [columns, err] = conn.GetColumnTypes(sql);
  if (err) return err;
  TableColumns.clear();
  columnTypes_.clear();
  for (const auto& c : columns) {
    TableColumns.push_back(utils::ToLower(c.name));
    columnTypes_.push_back(c.type);
  }
  columnsTable_ = Updatetable;
  sql.clear();
  return {};
}

bool DAOHelper::IsTableColumn(std::string_view column) const {
  for (const std::string& c : TableColumns) {
    if (dbutils::SameColumnName(c, column)) return true;
  }
  return false;
}

namespace {

// The value as its column takes it (dbutils::ColumnTypedValue), and a boolean for a text column
// as the text "true" or "false": the key true names the row 'true', never '1' (MariaDB would
// compare a CHAR key with the number 1 as a number, and find '01', '1.0' and ' 1' too).
utils::Variant TypedForColumn(std::string_view type, utils::Variant value) {
  if (const bool* b = value.Get<bool>()) {
    const bool text_column = dbutils::ColumnTypedValue(type, utils::Variant(int64_t{0})).Get<std::string>() != nullptr;
    if (text_column) return std::string(*b ? "true" : "false");
  }
  return dbutils::ColumnTypedValue(type, std::move(value));
}

}  // namespace

DAOHelper::Builder DAOHelper::NewBuilder() const {
  Builder b;
  b.FieldPrefix = FieldPrefix;
  b.FieldSuffix = FieldSuffix;
  b.Dialect = Dialect();
  // The mapper's ignore lists hold for every statement built from its records.
  b.SetIgnoreInsertFields(IngoreInsertFields);
  b.SetIgnoreUpdateFields(IngoreUpdateFields);
  if (OnRecUpSetValue) b.OnSetValue = OnRecUpSetValue;
  if (OnConvertSQLValueFunc) b.OnConvertSQLValueFunc = OnConvertSQLValueFunc;
  if (columnTypes_.size() == TableColumns.size() && !TableColumns.empty()) {
    b.CheckValueFunc = [columns = TableColumns, types = columnTypes_, dialect = b.Dialect](
                           const std::string& name, utils::Variant& value) -> utils::Error {
      for (size_t i = 0; i < columns.size(); ++i) {
        if (!dbutils::SameColumnName(columns[i], name)) continue;
        value = TypedForColumn(types[i], std::move(value));
        return dbutils::CheckColumnValue(name, types[i], value, dialect);
      }
      return {};
    };
  }
  return b;
}

void DAOHelper::AddFixedMembers(Builder& b, const wrapper::SuperValue& rec, std::string_view key) const {
  const wrapper::SuperValue fixed = rec ? rec.ValueByName(key) : wrapper::SuperValue();
  if (!fixed.IsObject()) return;
  fixed.Range([&](std::string_view name, const wrapper::SuperValue& v) {
    // Fixed members skip the ignore lists and the key map, but a name that is not a column of
    // the table never becomes part of the SQL text, and a field list limits them too: the
    // record may come from a request.
    if (!IsTableColumn(name)) return true;
    if (Fields.size() > 1 && !dbutils::NameListHolds(Fields, name)) return true;
    b.SetValue(std::string(name), dbutils::ColumnValueOf(v));
    return true;
  });
}

SqlOutcome DAOHelper::innerRecActionEx(const wrapper::SuperValue* rec, std::string ignore,
                                       const BeforeCheck& before, const FillCheck& fill,
                                       const Action& action) {
  if (utils::Error err = PrepareDBConn()) return {-1, "", err};
  Conn& conn = *DBConn;
  if (before && !before(conn)) return {};
  if (!rec) return action(conn, nullptr);

  // Member names become column names of the statement: without the table's real columns to
  // check them against, nothing is written.
  std::string columnSql;
  if (utils::Error err = LoadTableColumns(conn, columnSql)) return {-1, columnSql, err};

  Builder b = NewBuilder();
  try {
    rec->Range([&](std::string_view member, const wrapper::SuperValue& v) {
      // The ignore list names columns: a member is left out under its own name and under the
      // column the key map gives it.
      if (dbutils::NameListHolds(ignore, member)) return true;
      std::string column = KeyFieldMap.AsString(std::string(member), member);
      if (dbutils::NameListHolds(ignore, column) || !IsTableColumn(column)) return true;
      if (Fields.size() > 1 && !dbutils::NameListHolds(Fields, column)) return true;
      utils::Variant value = dbutils::ColumnValueOf(v);
      if (!value.IsNone()) b.SetValue(std::move(column), std::move(value));
      return true;
    });
    // A value without a literal (a NaN or infinite float) refuses the record before any SQL.
    for (const auto& [name, value] : b.Values()) {
      if (utils::Error err = dbutils::CheckWritable(value))
        return {-1, "", utils::Error::New(utils::Sprintf("[%s] %s", name, err.Text()))};
    }
    if (fill && !fill(conn, b)) return {};
    return action(conn, &b);
  } catch (const dbutils::ValueRefused& e) {
    // A value its column cannot take, stored from the record, its fixed members or defaults:
    // it was refused as it was stored, before any statement was written with it.
    return {-1, "", utils::Error::New(e.what()), true};
  } catch (const std::domain_error& e) {
    // A value added after the check (fixed members, defaults) that has no literal.
    return {-1, "", utils::Error::New(e.what())};
  }
}

}  // namespace PrjDBUtils
