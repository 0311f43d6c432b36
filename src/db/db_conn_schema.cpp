// DBConn: table and column checks, creation scripts and stored procedures.
#include "db/db_conn.h"
#include "db/text_split.h"
#include "foundation/text/strings.h"
#include "foundation/variant/sprintf.h"

namespace dbutils {
namespace {
constexpr std::string_view kTableMark = "$rep_table$";
}  // namespace

ProcOutcome DBConn::OpenProc(std::string_view name, std::string_view argText) {
  std::string sql;
  if (dbtype_ == "mysql") {
    sql = utils::Sprintf("call %s (%s)", name, argText);
  } else if (dbtype_ == "mssql") {
    sql = utils::Sprintf("exec %s %s", name, argText);
  } else {
    return {{}, "", utils::Error::New(utils::Sprintf("unkown drivername:%s for DBConn.OpenProc %s %s", dbtype_, name, argText))};
  }
  auto [rows, err] = Query(sql);
  return {std::move(rows), std::move(sql), err};
}

utils::Result<int> DBConn::CheckTableIsExists(std::string_view table) {
  auto [n, err] = ExecSql(utils::Sprintf("select 1 from %s where 1=0", table));
  return {err ? 0 : 1, err};
}

SqlFailure DBConn::CheckCreateTable2(std::string_view table, std::string_view script) {
  auto [exists, err] = CheckTableIsExists(table);
  if (!err) return {};
  // An existence check that failed at the connection settles nothing: never create then.
  if (LastFailedAtConnection()) return {"", err};
  SqlOutcome out = ExecuteBatchSQL(SplitAll(utils::ReplaceAll(std::string(script), kTableMark, table), ";"));
  // The script met what is there already (a table: MariaDB's error 1050): done.
  if (out.err.Is(utils::ErrorKind::kAlreadyExists)) return {};
  if (out.err) return {std::move(out.sql), out.err};
  return {};
}

utils::Error DBConn::CheckCreateTable(std::string_view table, std::string_view script) {
  return CheckCreateTable2(table, script).err;
}

utils::Error DBConn::CheckTableFieldIsExists(std::string_view table, std::string_view column) {
  return ExecSql(utils::Sprintf("select %s from %s where 1=0", column, table)).err;
}

SqlFailure DBConn::CheckCreateTableField(std::string_view table, std::string_view column, std::string_view script) {
  utils::Error err = CheckTableFieldIsExists(table, column);
  if (!err || LastFailedAtConnection()) return {"", err};
  SqlOutcome out = ExecSqlsWithSpliter(script, ";");
  return {std::move(out.sql), out.err};
}

SqlFailure DBConn::CheckCreateTableField2(std::string_view table, std::string_view column, std::string_view columnType,
                                          std::string_view defaultValue, bool allowNull, std::string_view after) {
  utils::Error err = CheckTableFieldIsExists(table, column);
  if (!err || LastFailedAtConnection()) return {"", err};
  std::string sql = MakeAddFieldSQL(table, column, columnType, defaultValue, allowNull, after);
  if (utils::Error addErr = ExecSql(sql).err) return {std::move(sql), addErr};
  return {};
}

std::string DBConn::MakeAddFieldSQL(std::string_view table, std::string_view column, std::string_view columnType,
                                    std::string_view defaultValue, bool allowNull, std::string_view after) {
  std::string sql = utils::Sprintf("ALTER TABLE %s ADD COLUMN %s %s", table, column, columnType);
  if (allowNull) sql += " NULL ";
  if (!defaultValue.empty()) sql.append(" DEFAULT ").append(defaultValue);
  if (!after.empty()) sql += utils::Sprintf(" AFTER %s", after);
  return sql + ";";
}

}  // namespace dbutils
