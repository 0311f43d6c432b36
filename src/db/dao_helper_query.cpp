// DAOHelper: reading rows into JSON values, and the counted, windowed queries built from callbacks.
#include "db/dao_helper.h"
#include "db/data_source.h"
#include "db/decimal_text.h"
#include "db/plain_name.h"
#include "db/sql_builder.h"
#include "foundation/variant/sprintf.h"

namespace PrjDBUtils {
namespace {

// Appends the condition to the statement: " AND " after a WHERE of the statement, else " WHERE "
// unless the condition brings its own.
void JoinCondition(dbutils::SQLBuilder& stmt, dbutils::SQLBuilder& cond) {
  if (cond.Len() == 0) return;
  if (stmt.Whereflag == 1) {
    stmt.And();
  } else if (cond.Whereflag != 1) {
    stmt.Where();
  }
  stmt.Add(cond);
}

}  // namespace

utils::Result<int64_t> DAOHelper::innerAction(const std::function<utils::Result<int64_t>(Conn&)>& fn) {
  if (DBConn) return fn(*DBConn);
  auto [conn, err] = GetDBConnVarDBName(datasourceid, repl_db_name);
  if (err) return {-1, err};
  utils::Result<int64_t> r = fn(*conn);
  conn->Close();
  return r;
}

utils::Result<int64_t> DAOHelper::ListEx(const dbutils::BoundSql& sql, const TargetMaker& target,
                                         const CellCallback& cell) {
  return innerAction([&](Conn& conn) -> utils::Result<int64_t> {
    // One row past the limit tells that it is exceeded; more are never fetched. The refusal
    // tells how many rows the query has, counted by the database.
    const size_t fetch = MaxPackageRowCount > 0 ? static_cast<size_t>(MaxPackageRowCount) + 1 : SIZE_MAX;
    auto [rows, columns, err] = conn.GetRowListWithColumnsUpTo(
        fetch, sql.sql, sql.args, ReplyBytesAdmit(MaxPackageBytes), ReplyCellBytes(MaxPackageBytes));
    if (err) return {0, err};
    if (MaxPackageRowCount > 0 && static_cast<int64_t>(rows.size()) > MaxPackageRowCount) {
      rows.clear();
      const int64_t n = conn.GetFirstValAsInt64(-1, "select count(*) from (" + sql.sql + "\n) plg_counted", sql.args);
      if (n < 0) {
        return {0, utils::Error::New(utils::Sprintf("查询数量(超过%d)超出最大允许打包数量(%d)", MaxPackageRowCount,
                                                    MaxPackageRowCount))};
      }
      return {0, utils::Error::New(
                     utils::Sprintf("查询数量(%d)超出最大允许打包数量(%d)", n, MaxPackageRowCount))};
    }
    wrapper::SuperValue t = target();
    if (rows.empty()) return {0, {}};
    if (t.IsArray()) {
      if (utils::Error e =
              JsonMoveFromRowsAndColumnWithCb3Ex(t, std::move(rows), columns, cell, QueryPackLowerFieldName))
        return {0, e};
      return {t.Length(), {}};
    }
    if (utils::Error e = JsonCopyFromRowAndColumnWithCb0(t, rows[0], columns, cell, QueryPackLowerFieldName))
      return {0, e};
    return {1, {}};
  });
}

bool DAOHelper::List(const dbutils::BoundSql& sql, const TargetMaker& target,
                     const std::function<void(const utils::Error&)>& onErr, const CellCallback& cell) {
  utils::Result<int64_t> r = innerAction([&](Conn& conn) -> utils::Result<int64_t> {
    auto [rows, columns, err] = conn.GetRowListWithColumns(sql.sql, sql.args);
    if (err) return {0, err};
    wrapper::SuperValue t = target();
    return {0, JsonCopyFromRowsAndColumnWithCb3Ex(t, rows, columns, cell, QueryPackLowerFieldName)};
  });
  if (r.err && onErr) onErr(r.err);
  return true;
}

utils::Result<int64_t> DAOHelper::FirstRecordAsJSON(const dbutils::BoundSql& sql, const TargetMaker& target,
                                                    const CellCallback& cell) {
  return innerAction([&](Conn& conn) -> utils::Result<int64_t> {
    auto [rows, columns, err] = conn.GetRowListWithColumns(sql.sql, sql.args);
    if (err) return {0, err};
    wrapper::SuperValue t = target();
    if (rows.empty()) return {0, {}};
    if (utils::Error e =
            JsonCopyFromRowAndColumnWithCb0(t, rows[0], columns, cell, kDefaultQueryPackLowerFieldName)) {
      return {0, e};
    }
    return {static_cast<int64_t>(rows.size()), {}};
  });
}

utils::Result<int64_t> DAOHelper::QueryData(const dbutils::BoundSql& sql, const wrapper::SuperValue& target,
                                            const CellCallback& cell) {
  SqlOutcome r = QueryCustomEx(
      nullptr, [&sql] { return sql; }, cell, nullptr, [&target] { return target; }, nullptr);
  return {r.count, r.err};
}

SqlOutcome DAOHelper::CountStep(const dbutils::BoundSql& sql, const CountReceiver& count) {
  auto [v, err] = DBConn->GetFirstVal(sql.sql, sql.args);
  if (err) return {0, sql.Display(Dialect()), err};
  if (count) count(v ? v->AsInt64(0) : 0);
  return {};
}

SqlOutcome DAOHelper::RowsStep(const dbutils::BoundSql& sql, const TargetMaker& target, const CellCallback& cell) {
  auto [n, err] = ListEx(sql, target, cell);
  return {n, sql.Display(Dialect()), err};
}

SqlOutcome DAOHelper::QueryCustomEx(const TextMaker& countSql, const TextMaker& sql, const CellCallback& cell,
                                    const SqlHookEx& hook, const TargetMaker& target,
                                    const CountReceiver& count) {
  if (utils::Error err = PrepareDBConn()) return {0, "", err};
  if (countSql) {
    dbutils::BoundSql c = countSql();
    if (!c.empty()) {
      if (hook) hook(c.sql, 1);
      if (SqlOutcome r = CountStep(c, count); r.err) return r;
    }
  }
  dbutils::BoundSql s = sql();
  if (hook) hook(s.sql, 0);
  return RowsStep(s, target, cell);
}

SqlOutcome DAOHelper::QueryCustom(const TextMaker& countSql, const BuilderWriter& select,
                                  const BuilderWriter& condition, const BuilderWriter& order,
                                  const WindowMaker& window, const CellCallback& cell, const SqlHook& hook,
                                  const TargetMaker& target, const CountReceiver& count) {
  if (utils::Error err = PrepareDBConn()) return {0, "", err};
  dbutils::SQLBuilder stmt, cond;
  if (condition) condition(cond);
  if (countSql) {
    // Reset reads a WHERE of the count text, so that the conditions follow it with " AND ".
    stmt.Reset(countSql());
    if (stmt.Len() > 0) {
      JoinCondition(stmt, cond);
      dbutils::BoundSql c = stmt.Bound();
      if (hook) hook(c.sql);
      if (SqlOutcome r = CountStep(c, count); r.err) return r;
    }
    stmt.Reset("");
  }
  const auto [offset, rows] = window ? window() : std::pair<int64_t, int64_t>{-1, 0};
  if (select) select(stmt);
  JoinCondition(stmt, cond);
  if (order) order(stmt);
  if (offset >= 0 && rows > 0) stmt.Limit(offset, rows);
  dbutils::BoundSql s = stmt.Bound();
  if (hook) hook(s.sql);
  return RowsStep(s, target, cell);
}

SqlOutcome DAOHelper::QueryOrderby(const wrapper::SuperValue& req, const wrapper::SuperValue& reply,
                                   const TextMaker& countSql, const BuilderWriter& select,
                                   const SearchWriter& search, const BuilderWriter& condition,
                                   const BuilderWriter& order, const CellCallback& cell) {
  if (utils::Error err = PrepareDBConn()) return {0, "", err};
  dbutils::SQLBuilder stmt, cond;
  int64_t reqcnt = req.AsInt64("reqcnt", 0);
  const wrapper::SuperValue recid = req.ValueByName("recid");
  if (recid && recid.Type() != qjsvalue::KindNull) {
    // The column comes from the request: only a plain name may enter the SQL text.
    const std::string field = req.AsString("recfield");
    if (!dbutils::IsPlainName(field))
      return {0, "", utils::Error::New(utils::Sprintf("非法的字段名:%s", field))};
    cond.Values(" AND ", "=", utils::VariantList{field, dbutils::ColumnValueOf(recid)});
    reqcnt = 0;
  } else if (const std::string text = req.AsString("searchval"); !text.empty() && search) {
    search(cond, text);
  }
  if (condition) condition(cond);

  if (reqcnt == 1) {
    int64_t cnt = 0;
    if (countSql) {
      stmt.Reset(countSql());
      if (cond.Len() > 0) stmt.AddAny(" WHERE ").Add(cond);
      if (SqlOutcome r = CountStep(stmt.Bound(), [&cnt](int64_t n) { cnt = n; }); r.err) return r;
      stmt.Reset("");
    }
    wrapper::SuperValue(reply).SetInt("cnt", cnt);
  }

  const int64_t posi = req.AsInt64("posi", 0);
  const int64_t num = req.AsInt64("num", 20);
  if (select) select(stmt);
  if (cond.Len() > 0) {
    if (stmt.Whereflag == 1) {
      stmt.And();
    } else {
      stmt.Where();
    }
    stmt.Add(cond);
  }
  if (order) order(stmt);
  stmt.Limit(posi, num);
  return RowsStep(
      stmt.Bound(), [&reply] { return wrapper::SuperValue(reply).ForceArrayByPath("list"); }, cell);
}

}  // namespace PrjDBUtils
