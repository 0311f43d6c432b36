// DAOHelper: row walks, counts and plain statements on the mapper's handle.
#include <vector>

#include "db/dao_helper.h"
#include "db/sql_value.h"

namespace PrjDBUtils {

utils::Result<int64_t> DAOHelper::RangeRows(
    const std::string& sql, const std::function<bool(const SqlRow&, const utils::Error&)>& fn) {
  if (utils::Error err = PrepareDBConn()) return {-1, err};
  return DBConn->RangeRows(fn, sql);
}

utils::Result<int64_t> DAOHelper::RangeRowsEx(
    const std::string& sql,
    const std::function<bool(int64_t, const SqlRow&, const Columns&, const utils::Error&)>& fn) {
  if (utils::Error err = PrepareDBConn()) return {-1, err};
  return DBConn->RangeRowsEx(fn, sql);
}

utils::Result<int64_t> DAOHelper::RecordCount(const std::string& sql) {
  if (utils::Error err = PrepareDBConn()) return {-1, err};
  return DBConn->GetRowCount(sql);
}

utils::Result<std::optional<DAOHelper::SqlRow>> DAOHelper::GetFirstRow(const std::string& sql,
                                                                       const dbutils::SqlArgs& args) {
  if (utils::Error err = PrepareDBConn()) return {{}, err};
  return DBConn->GetFirstRow(sql, args);
}

utils::Error DAOHelper::AssertNoRecord(Conn& conn, std::string_view msg, const std::string& sql) {
  auto [n, err] = conn.GetRowCount(sql);
  if (err) return err;
  return n > 0 ? utils::Error::New(std::string(msg)) : utils::Error();
}

SqlOutcome DAOHelper::ExecSQL(const std::string& sql) {
  if (utils::Error err = PrepareDBConn()) return {-1, "", err};
  auto [rows, err] = DBConn->ExecSql(sql);
  if (err) return {-1, sql, err};
  return {rows, "", {}};
}

SqlOutcome DAOHelper::ExecBound(const dbutils::BoundSql& stmt) {
  if (utils::Error err = PrepareDBConn()) return {-1, "", err};
  return DBConn->ExecBound(stmt);
}

SqlOutcome DAOHelper::ExecuteBatchSQL(const std::vector<std::string>& sqls) {
  if (utils::Error err = PrepareDBConn()) return {-1, "", err};
  auto r = DBConn->ExecuteBatchSQL(sqls);
  return {r.count, r.sql, r.err};
}

}  // namespace PrjDBUtils
